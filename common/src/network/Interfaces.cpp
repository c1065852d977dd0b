/*
 * Lists the addresses of the host's network interfaces. refresh asks getifaddrs for the system's
 * list and passes it to interfaceRecords, which turns each entry into an InterfaceInfo through
 * makeRecord; the list is freed with freeifaddrs afterwards. Entries with neither IPv4 nor IPv6
 * address text are left out, and one interface name can yield several records, one per entry kept.
 * The constructor fills the list at once.
 */
#include "common/network/Interfaces.h"

#include "common/Exception.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace common::network {

namespace {

bool isFamily(const sockaddr *address, int family)
{
    return address != nullptr && address->sa_family == family;
}

std::uint32_t ipv4Value(const sockaddr *address)
{
    // The value stays in network byte order, as s_addr holds it.
    return reinterpret_cast<const sockaddr_in *>(address)->sin_addr.s_addr;
}

std::string ipv4Text(std::uint32_t value)
{
    in_addr address = {};
    address.s_addr = value;
    return ::inet_ntoa(address);
}

std::string ipv6Text(const std::array<std::uint8_t, 16> &bytes)
{
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET6, bytes.data(), text, sizeof(text));
    return text;
}

std::array<std::uint8_t, 16> ipv6Bytes(const sockaddr *address)
{
    const auto &raw = reinterpret_cast<const sockaddr_in6 *>(address)->sin6_addr;
    std::array<std::uint8_t, 16> bytes = {};
    std::copy(std::begin(raw.s6_addr), std::end(raw.s6_addr), bytes.begin());
    return bytes;
}

InterfaceInfo makeRecord(const ifaddrs &entry, std::size_t index)
{
    InterfaceInfo record;
    // An unnamed entry is named by the count of records kept before it, not by its place in the
    // system's list.
    record.name = entry.ifa_name != nullptr ? entry.ifa_name : std::to_string(index);

    if (isFamily(entry.ifa_addr, AF_INET)) {
        record.ipv4Address = ipv4Value(entry.ifa_addr);
        record.ipv4AddressText = ipv4Text(record.ipv4Address);
    }
    if (isFamily(entry.ifa_netmask, AF_INET)) {
        record.ipv4Netmask = ipv4Value(entry.ifa_netmask);
        record.ipv4NetmaskText = ipv4Text(record.ipv4Netmask);
    }
    // A broadcast-capable interface names its broadcast address; for any other the
    // address with all host bits set stands in, as long as there is a netmask.
    if ((entry.ifa_flags & IFF_BROADCAST) != 0 && isFamily(entry.ifa_broadaddr, AF_INET)) {
        record.ipv4Broadcast = ipv4Value(entry.ifa_broadaddr);
    } else if (record.ipv4Address != 0 && record.ipv4Netmask != 0) {
        record.ipv4Broadcast = record.ipv4Address | ~record.ipv4Netmask;
    }
    // A broadcast of 0 means none was found, so no text is made for it.
    if (record.ipv4Broadcast != 0)
        record.ipv4BroadcastText = ipv4Text(record.ipv4Broadcast);

    if (isFamily(entry.ifa_addr, AF_INET6)) {
        record.ipv6Address = ipv6Bytes(entry.ifa_addr);
        record.ipv6AddressText = ipv6Text(record.ipv6Address);
        record.ipv6ScopeId = reinterpret_cast<const sockaddr_in6 *>(entry.ifa_addr)->sin6_scope_id;
    }
    if (isFamily(entry.ifa_netmask, AF_INET6)) {
        record.ipv6Netmask = ipv6Bytes(entry.ifa_netmask);
        record.ipv6NetmaskText = ipv6Text(record.ipv6Netmask);
    }
    return record;
}

} // namespace

namespace detail {

InterfaceInfoList interfaceRecords(const ::ifaddrs *first)
{
    InterfaceInfoList records;
    for (const ::ifaddrs *entry = first; entry != nullptr; entry = entry->ifa_next) {
        InterfaceInfo record = makeRecord(*entry, records.size());
        if (!record.ipv4AddressText.empty() || !record.ipv6AddressText.empty())
            records.push_back(std::move(record));
    }
    return records;
}

} // namespace detail

Interfaces::Interfaces()
{
    refresh();
}

void Interfaces::refresh()
{
    // Cleared first, so a failed getifaddrs leaves an empty list rather than the earlier one.
    interfaces.clear();
    ::ifaddrs *first = nullptr;
    if (::getifaddrs(&first) != 0) {
        // errno is saved before building the message can change it.
        const int error = errno;
        COMMON_THROW(NetworkInterfacesException, "getifaddrs failed, errno: " << error);
    }
    // The list is freed with freeifaddrs even when building the records throws.
    const std::shared_ptr<::ifaddrs> list(first, ::freeifaddrs);
    interfaces = detail::interfaceRecords(list.get());
}

} // namespace common::network
