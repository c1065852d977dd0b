#pragma once
// The addresses of the local network interfaces with their netmasks and IPv4 broadcast
// addresses.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct ifaddrs;

namespace common::network {

/// One address of a network interface. IPv4 values are in network byte order; every field
/// is empty or zero when the record has no such value.
struct InterfaceInfo {
    std::string name;
    std::string ipv4AddressText;
    std::uint32_t ipv4Address = 0;
    std::string ipv4NetmaskText;
    std::uint32_t ipv4Netmask = 0;
    std::string ipv4BroadcastText;
    std::uint32_t ipv4Broadcast = 0;
    std::string ipv6AddressText;
    std::array<std::uint8_t, 16> ipv6Address{};
    std::string ipv6NetmaskText;
    std::array<std::uint8_t, 16> ipv6Netmask{};
    std::uint32_t ipv6ScopeId = 0;
};

using InterfaceInfoList = std::vector<InterfaceInfo>;

class Interfaces {
public:
    /// Reads the list from the system; throws NetworkInterfacesException.
    Interfaces();

    /// Rebuilds the list, one record per IPv4 or IPv6 address in the system's order.
    /// Throws NetworkInterfacesException when the system cannot list its interfaces; the
    /// list is then empty.
    void refresh();

    const InterfaceInfoList &get() const { return interfaces; }

private:
    InterfaceInfoList interfaces;
};

namespace detail {
/// The records of a getifaddrs list (what refresh keeps of the system's list).
InterfaceInfoList interfaceRecords(const ::ifaddrs *first);
} // namespace detail

} // namespace common::network
