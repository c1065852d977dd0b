#pragma once
// A port that nothing uses at the moment, for tests that must name a port before they bind it
// (a reply port of discovery, a server that is to appear later).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace kvtest {

/// A free IPv4 port of the socket type (SOCK_DGRAM or SOCK_STREAM), as the system hands one out.
inline std::uint16_t freePort(int type)
{
    const int fd = ::socket(AF_INET, type, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    socklen_t length = sizeof(address);
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address));
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

} // namespace kvtest
