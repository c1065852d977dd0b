#pragma once
// Socket addresses as text: the sender of a datagram, the family of a numeric address,
// the network part of an address, and the limited broadcast address.
#include <sys/socket.h>

#include <cstdint>
#include <string>

namespace common::network {

/// A numeric address text and a port in host byte order.
struct SocketInfo {
    std::string address;
    std::uint16_t port = 0;
};

/// The limited IPv4 broadcast address.
inline const std::string BROADCAST_ADDRESS = "255.255.255.255";

/// The text and port of an IPv4 or IPv6 socket address; any other family gives an empty
/// text and port 0. Never throws.
SocketInfo getSocketInfo(const sockaddr_storage &address);

/// AF_INET or AF_INET6 when the text is a numeric address of that family, else 0.
/// Names are never resolved. Never throws.
int getAddressFamily(const std::string &text);

/// The text of the address with the netmask applied; both must be numeric addresses of
/// the same family. Throws SocketInfoException.
std::string getNetworkAddress(const std::string &address, const std::string &netmask);

} // namespace common::network
