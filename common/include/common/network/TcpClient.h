#pragma once
// A non-blocking IPv4/IPv6 TCP client with millisecond time-outs, made for one exchange:
// construct (resolve and connect), send and receive, destroy.
#include "common/Deadline.h"
#include "common/ICommDev.h"

#include <string>

namespace common::network {

class TcpClient : public ISocketClient {
public:
    /// Resolves host and port (a number or a service name) and connects within
    /// defaultTimeoutMs. A numeric address needs no lookup; a host name's lookup is waited for
    /// within defaultTimeoutMs as well. Throws ConnectionException; then no socket is left open.
    ///
    /// A deadline (it must outlive the client) bounds every wait of the client as well, the
    /// lookup's and the connection attempt's included, and its stop request ends any of them
    /// within a few milliseconds: a receive then returns 0, a lookup, a connection attempt or a
    /// send throws. The address found and the connection made are steps of the exchange
    /// (Deadline::stepDone), and the bytes sent count as its progress (Deadline::progressed);
    /// those received are counted by whoever reads them (kvprotocol::transmit).
    TcpClient(const std::string &host, const std::string &port, int defaultTimeoutMs,
              Deadline *deadline = nullptr);
    /// Shuts the socket down in both directions and closes it.
    ~TcpClient() override;

    /// Sends at most one chunk of 2000 bytes and returns how many bytes went out; waits
    /// up to the default time-out when the socket cannot take any. Throws SendException.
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
    int socket = -1;
    int defaultTimeout;
    Deadline *deadline;
    int sendChunkLimit = 0;
    std::string host;
    std::string port;
};

} // namespace common::network
