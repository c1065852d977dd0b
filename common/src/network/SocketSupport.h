#pragma once
// What the socket clients share: name resolution, waiting for one socket with select and the
// trace dumps of their bytes.
#include "common/Deadline.h"
#include "common/ICommDev.h"

#include <netdb.h>
#include <sys/select.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace common::network::detail {

struct AddrinfoRelease {
    void operator()(addrinfo *list) const { ::freeaddrinfo(list); }
};
/// A getaddrinfo result list, released with freeaddrinfo.
using AddrinfoList = std::unique_ptr<addrinfo, AddrinfoRelease>;

/// getaddrinfo for host and port with the given family, socket type and protocol; result
/// receives getaddrinfo's return value (the list is empty unless it is 0).
AddrinfoList resolve(const std::string &host, const std::string &port, int family, int socketType,
                     int protocol, int &result);

/// What lookUp found: getaddrinfo's result (and errno after it) once it answered.
struct Lookup {
    /// Empty unless result is 0; shared by every attempt that took the same answer.
    std::shared_ptr<addrinfo> list;
    int result = 0;
    int error = 0;
    bool answered = false;
    /// The wait ended because the exchange's owner asked it to stop.
    bool stopped = false;
};

/// The addresses of host and port for a socket of the type and protocol, of any family. A
/// numeric host is taken as it is, without a lookup. A host name is looked up by one of at most
/// TcpClient::maxLookupThreads threads, and at most one lookup of the same host and port runs
/// at a time: an attempt that asks while one runs waits for it and takes its answer, and an
/// answer that came after every attempt had given up is kept for the next one (for 30 s). The
/// wait lasts up to timeoutMs and, with a deadline, no longer than it allows: a requested stop
/// ends it within Deadline::stopCheckInterval, and a name server that does not answer holds
/// nobody up beyond the time-out. Throws ConnectionException when no lookup thread runs and
/// none can be made.
Lookup lookUp(const std::string &host, const std::string &port, int socketType, int protocol,
              int timeoutMs, const Deadline *deadline);

/// The end of the message of a failed resolve, naming what was asked and why it failed:
/// " for host H port P: " and gai_strerror of result.
std::string resolveFailure(const std::string &host, const std::string &port, int result);

/// A time-out in milliseconds as select's wait: ms / 1000 seconds and the rest in µs.
timeval toTimeval(int timeoutMs);

enum class WaitFor { Read, Write };

/// What one wait ended with: select's result, errno right after it (unchanged by a wait
/// that timed out) and whether the socket is the one reported ready.
struct WaitResult {
    int result = 0;
    int error = 0;
    bool ready = false;
    /// The wait ended because the exchange's owner asked it to stop.
    bool stopped = false;
};

/// Waits up to timeoutMs; an interrupted wait (EINTR) starts again with the full time-out.
WaitResult waitRestartingInFull(int socket, WaitFor what, int timeoutMs);

/// Waits until the deadline; an interrupted wait goes on with the time that is left.
WaitResult waitUntil(int socket, WaitFor what, std::chrono::steady_clock::time_point deadline);

/// Waits up to timeoutMs, and with a deadline no longer than it allows: a requested stop ends
/// the wait within Deadline::stopCheckInterval (stopped set, result 0), the deadline as a time-out
/// (result 0). Without a deadline it is waitRestartingInFull.
WaitResult waitWithin(int socket, WaitFor what, int timeoutMs, const Deadline *deadline);

/// The system's text for an errno value, as a reason in plain words ("Connection refused").
std::string systemReason(int error);

/// Whether select can watch the descriptor at all (FD_SET beyond FD_SETSIZE overflows).
inline bool fitsSelect(int socket)
{
    return socket >= 0 && socket < FD_SETSIZE;
}

/// Writes the bytes that device sent (direction " >> ") or received (" << ") as a TraceLo dump
/// after "SOCKET " and its description, with the ranges of a SentBytesMask hidden; the prefix
/// is built only when such lines are shown.
void dumpBytes(const ICommDev &device, const void *data, std::size_t size, const char *direction);

} // namespace common::network::detail
