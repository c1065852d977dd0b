#pragma once
// A non-blocking IPv4/IPv6 TCP client with millisecond time-outs, made for one exchange:
// construct (resolve and connect), send and receive, destroy.
#include "common/Deadline.h"
#include "common/ICommDev.h"

#include <cstddef>
#include <string>

namespace common::network::detail {
enum class WaitFor;
struct WaitResult;
} // namespace common::network::detail

namespace common::network {

class TcpClient : public ISocketClient {
public:
    /// Resolves host and port (a number or a service name) and connects within
    /// defaultTimeoutMs. A numeric address needs no lookup; a host name's lookup is waited for
    /// within defaultTimeoutMs as well (see maxLookupThreads). Throws ConnectionException; then no socket is left open.
    ///
    /// A deadline (it must outlive the client) bounds every wait of the client as well, the
    /// lookup's and the connection attempt's included, and its stop request ends any of them
    /// within a few milliseconds: a receive then returns 0, a lookup, a connection attempt or a
    /// send throws. The address found and the connection made are steps of the exchange
    /// (Deadline::stepDone). The bytes the peer has taken of those sent count as its progress
    /// (Deadline::progressed): the socket's send queue is looked at after each send and every
    /// little while during a wait, so a request that drains over a slow link is progress
    /// however long it takes, and once the send queue is empty (the request has left it) the
    /// next step begins, the answer's window. Bytes received are counted by whoever reads
    /// them (kvprotocol::transmit).
    TcpClient(const std::string &host, const std::string &port, int defaultTimeoutMs,
              Deadline *deadline = nullptr);
    /// The most threads that look host names up at a time, however many clients wait and
    /// whatever the resolver does: a lookup runs once per host and port, every client that
    /// asks meanwhile waits for it and takes its answer, and names beyond this many wait
    /// their turn. A lookup thread that cannot be made is a ConnectionException.
    static constexpr int maxLookupThreads = 4;
    /// Shuts the socket down in both directions and closes it.
    ~TcpClient() override;

    /// Sends at most one chunk of 2000 bytes and returns how many bytes went out; waits
    /// up to the default time-out when the socket cannot take any (with a deadline: as long
    /// as the deadline runs). Throws SendException.
    int sendData(const void *data, int length) override;
    int receiveAnyData(void *buffer, int length) override;
    int receiveAllData(void *buffer, int length) override;
    /// Waits up to timeoutMs and returns what one receive delivers (0: nothing in time).
    /// A closed connection throws ReceiveException.
    int receiveAnyData(void *buffer, int length, int timeoutMs) override;
    using ICommDev::receiveAllData;
    using ICommDev::purge;
    /// host:port
    std::string getDescription() const override;

    int getSocket() const override { return socket; }
    /// Shuts one or both directions down (the system's result is not checked); throws
    /// BadParameterException for a value outside OperationType.
    void shutdown(OperationType operation) override;

private:
    /// Waits for the socket as detail::waitWithin does; while bytes handed over are still in
    /// the send queue it looks at the queue every drainCheckMs and counts what the peer took.
    detail::WaitResult waitFor(detail::WaitFor what, int timeoutMs);
    /// Counts the bytes the peer has taken since the last look as the deadline's progress; a
    /// send queue that has become empty is a step done.
    void countTaken();

    static constexpr int drainCheckMs = 50;

    int socket = -1;
    int defaultTimeout;
    Deadline *deadline;
    /// Bytes handed to the system, and how many of them the peer has taken (as last seen).
    std::size_t handedOver = 0;
    std::size_t taken = 0;
    int sendChunkLimit = 0;
    std::string host;
    std::string port;
};

} // namespace common::network
