/*
 * Sends and receives UDP datagrams for one resolved destination through a non-blocking socket,
 * which UdpClientSocketFlags set up for broadcast, address reuse, binding and multicast
 * membership. The constructor resolves the name, creates and configures the socket and, for
 * multicast, joins the destination group, keeping the join request in multicastRequest. The
 * descriptor lives in a shared_ptr whose deleter calls closeSocket, which uses that stored request
 * to leave the group before closing. Every receive variant goes through receiveOrPeek, which waits
 * against one absolute time limit and skips empty datagrams.
 */
#include "common/network/UdpClient.h"

#include "SocketSupport.h"
#include "common/Exception.h"
#include "common/helpers/Helpers.h"

#include <boost/lexical_cast.hpp>

#include <fcntl.h>
#include <netdb.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

namespace common::network {

using helpers::getErrnoText;

namespace {

bool hasFlag(UdpClientSocketFlags flags, UdpClientSocketFlags flag)
{
    // Treats the enum values as a bit set and is true when the bits of flag overlap flags.
    return (static_cast<unsigned int>(flags) & static_cast<unsigned int>(flag)) != 0;
}

} // namespace

UdpClient::UdpClient(const std::string &host, const std::string &port, int defaultTimeoutMs,
                     UdpClientSocketFlags flags, const std::string &localPort)
    : flags(flags), defaultTimeout(defaultTimeoutMs), host(host), port(port),
      localPort(localPort.empty() ? port : localPort),
      socket(new int(-1), [this](int *descriptor) {
          // The deleter captures this, so closing works on this object's multicastRequest before
          // the int itself is freed.
          closeSocket(descriptor);
          delete descriptor;
      })
{
    int resolved = 0;
    const detail::AddrinfoList list =
        detail::resolve(host, port, getAddressFamily(host), SOCK_DGRAM, IPPROTO_UDP, resolved);
    if (resolved != 0) {
        const int error = errno;
        COMMON_THROW(ConnectionException,
                     "error getaddrinfo(): " << resolved << ": " << getErrnoText(error)
                                              << detail::resolveFailure(host, port, resolved));
    }

    const bool broadcast = hasFlag(flags, UCSF_BROADCAST);
    const addrinfo *chosen = list.get();
    // Broadcast is IPv4 only, so with UCSF_BROADCAST only AF_INET entries qualify; otherwise the
    // first IPv4 or IPv6 entry is taken.
    while (chosen != nullptr && !(chosen->ai_family == AF_INET ||
                                  (!broadcast && chosen->ai_family == AF_INET6)))
        chosen = chosen->ai_next;
    if (chosen == nullptr)
        COMMON_THROW(ConnectionException, "Unable to find applicable address info");

    destination = std::make_shared<sockaddr_storage>();
    // The copy is clamped to sockaddr_storage; destination then serves sendto, destinationLength,
    // the bind and the multicast join.
    std::memcpy(destination.get(), chosen->ai_addr,
                std::min<std::size_t>(chosen->ai_addrlen, sizeof(sockaddr_storage)));

    *socket = ::socket(chosen->ai_family, chosen->ai_socktype, chosen->ai_protocol);
    if (*socket < 0) {
        const int error = errno;
        COMMON_THROW(ConnectionException, "Unable to create socket: " << getErrnoText(error));
    }
    // A descriptor that fitsSelect rejects is reported with EMFILE text; *socket already holds it,
    // so the deleter closes it.
    if (!detail::fitsSelect(*socket))
        COMMON_THROW(ConnectionException, "Unable to create socket: " << getErrnoText(EMFILE));

    const int statusFlags = ::fcntl(*socket, F_GETFL, 0);
    if (statusFlags < 0 || ::fcntl(*socket, F_SETFL, statusFlags | O_NONBLOCK) < 0) {
        const int error = errno;
        COMMON_THROW(ConnectionException, "Unable to set non blocking socket: " << getErrnoText(error));
    }
    const bool reuse = hasFlag(flags, UCSF_REUSE);
    // Each option is set explicitly on or off from the flags, and each failure throws with its own
    // message.
    const struct {
        int option;
        bool on;
        const char *failure;
    } options[] = {
        {SO_BROADCAST, broadcast, "Unable to set broadcast mode "},
        {SO_REUSEADDR, reuse, "Unable to set reusable address "},
        {SO_REUSEPORT, reuse, "Unable to set reusable port "},
    };
    for (const auto &option : options) {
        const int value = option.on ? 1 : 0;
        if (::setsockopt(*socket, SOL_SOCKET, option.option, &value, sizeof(value)) != 0) {
            const int error = errno;
            COMMON_THROW(ConnectionException, option.failure << getErrnoText(error));
        }
    }

    const bool multicast = hasFlag(flags, UCSF_MULTICAST);
    const bool wildcard = multicast || hasFlag(flags, UCSF_BIND_ANY);
    // Multicast and UCSF_BIND_ANY bind to the wildcard address, UCSF_BIND alone binds to the
    // destination's own address, and with none of them the socket stays unbound.
    if (!wildcard && !hasFlag(flags, UCSF_BIND))
        return;

    // The port comes from localPort, which falls back to port; text that does not convert to a
    // 16-bit number throws boost::bad_lexical_cast.
    const auto localPortNumber = boost::lexical_cast<std::uint16_t>(this->localPort);
    // Starting from the destination keeps its family and, without a wildcard, its address; only
    // the port is replaced.
    sockaddr_storage local = *destination;
    if (local.ss_family == AF_INET6) {
        auto &ipv6 = reinterpret_cast<sockaddr_in6 &>(local);
        ipv6.sin6_port = htons(localPortNumber);
        if (wildcard)
            ipv6.sin6_addr = in6addr_any;
    } else {
        auto &ipv4 = reinterpret_cast<sockaddr_in &>(local);
        ipv4.sin_port = htons(localPortNumber);
        if (wildcard)
            ipv4.sin_addr.s_addr = htonl(INADDR_ANY);
    }
    // destinationLength fits local too, because local carries destination's family.
    if (::bind(*socket, reinterpret_cast<const sockaddr *>(&local), destinationLength()) != 0) {
        const int error = errno;
        COMMON_THROW(ConnectionException,
                     "Unable to bind to the socket address " << getErrnoText(error));
    }
    if (!multicast)
        return;

    int joined;
    if (destination->ss_family == AF_INET6) {
        ipv6_mreq request = {};
        request.ipv6mr_multiaddr = reinterpret_cast<const sockaddr_in6 &>(*destination).sin6_addr;
        // Interface 0 and INADDR_ANY leave the choice of interface for the group to the system.
        request.ipv6mr_interface = 0;
        // The request is stored before the join so closeSocket can leave the group with the same
        // request.
        multicastRequest = std::make_shared<MulticastRequest>(request);
        joined = ::setsockopt(*socket, IPPROTO_IPV6, IPV6_JOIN_GROUP, &request, sizeof(request));
    } else {
        ip_mreq request = {};
        request.imr_multiaddr = reinterpret_cast<const sockaddr_in &>(*destination).sin_addr;
        request.imr_interface.s_addr = htonl(INADDR_ANY);
        multicastRequest = std::make_shared<MulticastRequest>(request);
        joined = ::setsockopt(*socket, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof(request));
    }
    if (joined != 0) {
        const int error = errno;
        // Cleared on failure so closeSocket does not try to leave a group that was never joined.
        multicastRequest.reset();
        COMMON_THROW(ConnectionException,
                     "Unable to join to multicast group " << getErrnoText(error));
    }
}

UdpClient::~UdpClient()
{
    // Resetting here runs the deleter while multicastRequest and the other members it reads still
    // exist, rather than at a point set by member destruction order.
    socket.reset();
}

// A null or -1 descriptor returns at once, so a second call does nothing. Failures to leave the
// group are ignored, and membership is dropped before shutdown and close.
void UdpClient::closeSocket(int *descriptor)
{
    if (descriptor == nullptr || *descriptor == -1)
        return;
    if (multicastRequest) {
        if (const auto *ipv6 = std::get_if<ipv6_mreq>(multicastRequest.get()))
            ::setsockopt(*descriptor, IPPROTO_IPV6, IPV6_LEAVE_GROUP, ipv6, sizeof(*ipv6));
        else if (const auto *ipv4 = std::get_if<ip_mreq>(multicastRequest.get()))
            ::setsockopt(*descriptor, IPPROTO_IP, IP_DROP_MEMBERSHIP, ipv4, sizeof(*ipv4));
        multicastRequest.reset();
    }
    ::shutdown(*descriptor, SHUT_RDWR);
    ::close(*descriptor);
    *descriptor = -1;
}

socklen_t UdpClient::destinationLength() const
{
    // sendto and bind need the length that matches the family: sockaddr_in6 for IPv6, sockaddr_in
    // otherwise.
    return destination->ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

// Sends the whole buffer as one datagram to destination. A non-positive length returns 0 with no
// send, and a partial send throws just as an error does.
int UdpClient::sendData(const void *data, int length)
{
    if (length <= 0)
        return 0;
    const ssize_t sent = ::sendto(*socket, data, static_cast<std::size_t>(length), 0,
                                  reinterpret_cast<const sockaddr *>(destination.get()),
                                  destinationLength());
    if (sent < 0) {
        const int error = errno;
        COMMON_THROW(SendException, getDescription() << " UDP socket sendto function failed, error: "
                                                     << getErrnoText(error));
    }
    if (sent != length)
        COMMON_THROW(SendException, getDescription() << " UDP socket sendto sent " << sent
                                                     << " of " << length << " bytes");
    detail::dumpBytes(*this, data, static_cast<std::size_t>(sent), " >> ");
    return static_cast<int>(sent);
}

// Receives one datagram into buffer, or with peek copies it and leaves it queued; a datagram
// longer than length is cut to length. A time-out returns 0. A datagram of zero bytes is discarded
// and the wait goes on against the same absolute deadline, so repeated empty datagrams cannot
// stretch the call past timeoutMs. sender, when given, receives the source address.
int UdpClient::receiveOrPeek(void *buffer, int length, int timeoutMs, bool peek, SocketInfo *sender)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const detail::WaitResult wait = detail::waitUntil(*socket, detail::WaitFor::Read, deadline);
        if (wait.result == 0)
            return 0;
        if (!wait.ready)
            COMMON_THROW(ReceiveException, getDescription() << " UdpClient::receive(): result: "
                                                            << wait.result << ", errno: " << wait.error);

        sockaddr_storage from = {};
        socklen_t fromLength = sizeof(from);
        const ssize_t received =
            ::recvfrom(*socket, buffer, static_cast<std::size_t>(std::max(length, 0)),
                       peek ? MSG_PEEK : 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
        if (received > 0) {
            detail::dumpBytes(*this, buffer, static_cast<std::size_t>(received), " << ");
            if (sender != nullptr)
                *sender = getSocketInfo(from);
            return static_cast<int>(received);
        }
        if (received < 0) {
            const int error = errno;
            COMMON_THROW(ReceiveException, getDescription() << " UdpClient::receive() err: " << error);
        }
        // An empty datagram carries nothing for the caller: drop it (a peek left it
        // queued) and wait on for the rest of the time-out.
        if (peek)
            ::recv(*socket, buffer, 0, 0);
    }
}

int UdpClient::receiveAnyData(void *buffer, int length)
{
    return receiveOrPeek(buffer, length, defaultTimeout, false, nullptr);
}

int UdpClient::receiveAllData(void *buffer, int length)
{
    // A datagram arrives whole, so the "all" variants receive exactly as the "any" ones do.
    return receiveOrPeek(buffer, length, defaultTimeout, false, nullptr);
}

int UdpClient::receiveAnyData(void *buffer, int length, int timeoutMs)
{
    return receiveOrPeek(buffer, length, timeoutMs, false, nullptr);
}

int UdpClient::receiveAllData(void *buffer, int length, int timeoutMs)
{
    return receiveAnyData(buffer, length, timeoutMs);
}

std::string UdpClient::getDescription() const
{
    // Example: host h, port 5000 and an empty localPort give "UDP@h:O5000/I5000".
    return "UDP@" + host + ":O" + port + "/I" + localPort;
}

void UdpClient::shutdown(OperationType operation)
{
    int how;
    switch (operation) {
    case OT_NONE:
        return;
    case OT_READ:
        how = SHUT_RD;
        break;
    case OT_WRITE:
        how = SHUT_WR;
        break;
    case OT_READ_WRITE:
        how = SHUT_RDWR;
        break;
    default:
        COMMON_THROW(BadParameterException, "invalid operation type");
    }
    // A failing ::shutdown throws CommunicationException.
    if (::shutdown(*socket, how) != 0) {
        const int error = errno;
        COMMON_THROW(CommunicationException, "socket shutdown failed, err: " << getErrnoText(error));
    }
}

} // namespace common::network
