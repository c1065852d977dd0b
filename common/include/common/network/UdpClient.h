#pragma once
// The datagram socket: sends datagrams to one destination and receives datagrams with a
// millisecond time-out, reporting each sender. Receiving everything means receiving one
// datagram.
#include "common/ICommDev.h"
#include "common/network/SocketInfo.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>
#include <string>
#include <variant>

namespace common::network {

enum UdpClientSocketFlags : unsigned int {
    UCSF_REUSE = 0x01,     ///< SO_REUSEADDR and SO_REUSEPORT
    UCSF_BROADCAST = 0x02, ///< SO_BROADCAST; only an IPv4 destination is accepted
    UCSF_BIND = 0x04,      ///< bind to the destination's address at the local port
    UCSF_BIND_ANY = 0x08,  ///< bind to the wildcard address at the local port
    UCSF_MULTICAST = 0x10, ///< bind to the wildcard address and join the destination group
};

constexpr UdpClientSocketFlags operator|(UdpClientSocketFlags a, UdpClientSocketFlags b)
{
    return static_cast<UdpClientSocketFlags>(static_cast<unsigned int>(a) | static_cast<unsigned int>(b));
}

class UdpClient : public ISocketClient {
public:
    /// Resolves the destination, opens a non-blocking socket with the options the flags
    /// ask for (each of SO_BROADCAST, SO_REUSEADDR, SO_REUSEPORT is set to 1 or 0), and
    /// binds it to the local port when asked to. An empty local port means the
    /// destination's port. Throws ConnectionException, or boost::bad_lexical_cast for a
    /// local port that must be bound and is no 16-bit number; nothing stays open then.
    UdpClient(const std::string &host, const std::string &port, int defaultTimeoutMs,
              UdpClientSocketFlags flags, const std::string &localPort);
    ~UdpClient() override;

    /// Sends the bytes as one datagram to the destination. Throws SendException.
    int sendData(const void *data, int length) override;

    /// Waits up to timeoutMs for a datagram and stores at most length bytes of it (the
    /// rest of a longer one is lost); with peek the datagram stays queued. Fills sender
    /// when given. Returns 0 when no datagram arrived in time; empty datagrams are
    /// skipped. Throws ReceiveException.
    int receiveOrPeek(void *buffer, int length, int timeoutMs, bool peek, SocketInfo *sender);

    int receiveAnyData(void *buffer, int length) override;
    int receiveAllData(void *buffer, int length) override;
    int receiveAnyData(void *buffer, int length, int timeoutMs) override;
    int receiveAllData(void *buffer, int length, int timeoutMs) override;
    using ICommDev::purge;
    /// "UDP@" host ":O" port "/I" local port
    std::string getDescription() const override;

    int getSocket() const override { return *socket; }
    /// Shuts one or both directions down; a failing system call throws
    /// CommunicationException, a value outside OperationType BadParameterException.
    void shutdown(OperationType operation) override;

    /// The largest UDP payload of an IPv4 datagram.
    static int maxDatagramSize() { return 65507; }

private:
    using MulticastRequest = std::variant<ip_mreq, ipv6_mreq>;

    void closeSocket(int *descriptor);
    socklen_t destinationLength() const;

    UdpClientSocketFlags flags;
    int defaultTimeout;
    std::string host;
    std::string port;
    std::shared_ptr<sockaddr_storage> destination;
    std::string localPort;
    std::shared_ptr<MulticastRequest> multicastRequest;
    std::shared_ptr<int> socket;
};

} // namespace common::network
