#pragma once
// The byte-stream device interface on which the protocol's transmission works, and the
// socket-client interface that the TCP and UDP clients implement.
//
// The forms without a time-out and the composite operations go through the virtual
// interface of the same object: receiveAllData and purge are built on
// receiveAnyData(buffer, length, timeoutMs), purge() on purge(timeoutMs).
#include <string>

namespace common {

class ICommDev {
public:
    ICommDev() = default;
    ICommDev(const ICommDev &) = delete;
    ICommDev &operator=(const ICommDev &) = delete;
    virtual ~ICommDev() = default;

    /// Sends up to length bytes; returns how many were sent (may be fewer).
    virtual int sendData(const void *data, int length) = 0;
    /// Receive with the device's default time-out.
    virtual int receiveAnyData(void *buffer, int length) = 0;
    virtual int receiveAllData(void *buffer, int length) = 0;
    /// Bytes received (at least 1), or 0 when nothing arrived within timeoutMs.
    virtual int receiveAnyData(void *buffer, int length, int timeoutMs) = 0;
    /// Receives until the buffer is full or a wait delivers nothing; returns the total.
    virtual int receiveAllData(void *buffer, int length, int timeoutMs);
    /// Throws pending input away: purge(5).
    virtual void purge();
    /// Receives and drops input, logging it at TraceLo, until a wait of timeoutMs
    /// delivers nothing.
    virtual void purge(int timeoutMs);
    virtual std::string getDescription() const = 0;
};

enum OperationType : int {
    OT_NONE = 0,
    OT_READ = 1,
    OT_WRITE = 2,
    OT_READ_WRITE = 3,
};

namespace network {

class ISocketClient : public ICommDev {
public:
    virtual int getSocket() const = 0;
    virtual void shutdown(OperationType operation) = 0;
};

} // namespace network
} // namespace common
