/*
 * Converts socket addresses to and from text. getSocketInfo turns a sockaddr_storage into numeric
 * address text and a host-order port, leaving both at their defaults for any family but IPv4 and
 * IPv6. getAddressFamily asks getaddrinfo with AI_NUMERICHOST which family an address text belongs
 * to, or 0 when the text is not a numeric address. getNetworkAddress uses it to check that an
 * address and a netmask share a family. It then ANDs their bytes and returns the network address
 * as text.
 */
#include "common/network/SocketInfo.h"

#include "common/Exception.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <array>
#include <cstddef>
#include <memory>

namespace common::network {

SocketInfo getSocketInfo(const sockaddr_storage &address)
{
    SocketInfo info;
    if (address.ss_family == AF_INET6) {
        const auto &ipv6 = reinterpret_cast<const sockaddr_in6 &>(address);
        char text[INET6_ADDRSTRLEN] = {};
        if (::inet_ntop(AF_INET6, &ipv6.sin6_addr, text, sizeof(text)) != nullptr)
            info.address = text;
        // ntohs turns the port from network to host byte order.
        info.port = ntohs(ipv6.sin6_port);
    } else if (address.ss_family == AF_INET) {
        const auto &ipv4 = reinterpret_cast<const sockaddr_in &>(address);
        char text[INET_ADDRSTRLEN] = {};
        if (::inet_ntop(AF_INET, &ipv4.sin_addr, text, sizeof(text)) != nullptr)
            info.address = text;
        info.port = ntohs(ipv4.sin_port);
    }
    return info;
}

int getAddressFamily(const std::string &text)
{
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo *found = nullptr;
    // AI_NUMERICHOST keeps a host name from being looked up; any failure is reported as family 0.
    if (::getaddrinfo(text.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
        return 0;
    const int family = found->ai_family;
    ::freeaddrinfo(found);
    return family;
}

std::string getNetworkAddress(const std::string &address, const std::string &netmask)
{
    const int addressFamily = getAddressFamily(address);
    const int netmaskFamily = getAddressFamily(netmask);
    // Two unparsable texts both give 0, pass this check and are caught by the next one.
    if (addressFamily != netmaskFamily)
        COMMON_THROW(SocketInfoException, "passed addresses belongs to different families. "
                                              << address << ": " << addressFamily << ", "
                                              << netmask << ": " << netmaskFamily);
    if (addressFamily != AF_INET && addressFamily != AF_INET6)
        COMMON_THROW(SocketInfoException,
                     "passed addresses belongs to neither IPv4 nor IPv6 families. "
                         << address << ": " << addressFamily << ", " << netmask << ": "
                         << netmaskFamily);

    // Sized for IPv6; for IPv4 only the first four bytes are written, and the zeroed rest ANDs to
    // 0.
    std::array<unsigned char, sizeof(in6_addr)> addressBytes = {};
    std::array<unsigned char, sizeof(in6_addr)> netmaskBytes = {};
    if (::inet_pton(addressFamily, address.c_str(), addressBytes.data()) != 1)
        COMMON_THROW(SocketInfoException, "can not convert " << address << " to binary format");
    if (::inet_pton(addressFamily, netmask.c_str(), netmaskBytes.data()) != 1)
        COMMON_THROW(SocketInfoException, "can not convert " << netmask << " to binary format");

    for (std::size_t i = 0; i < addressBytes.size(); ++i)
        addressBytes[i] &= netmaskBytes[i];
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(addressFamily, addressBytes.data(), text, sizeof(text));
    return text;
}

} // namespace common::network
