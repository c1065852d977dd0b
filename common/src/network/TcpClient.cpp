/*
 * Opens a non-blocking TCP connection to a host and port and moves bytes over it. Every wait is
 * bounded by a default time-out in milliseconds and, when one is given, by a Deadline shared with
 * the caller. The constructor resolves the name, connects to the first IPv4 or IPv6 address and
 * waits for the connection, telling the Deadline each finished step so the next step gets a window
 * of its own. sendData hands at most one chunk to the kernel per call and counts the bytes handed
 * over. countTaken reads the kernel send queue to report to the Deadline how many of those bytes
 * the peer has acknowledged, and waitFor keeps calling it while bytes are outstanding so that a
 * long wait still reports progress.
 */
#include "common/network/TcpClient.h"

#include "SocketSupport.h"
#include "common/Exception.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <memory>

namespace common::network {

namespace {

// Upper bound on the bytes handed to send per sendData call: a caller with 5000 bytes gets at most
// 2000 accepted and must call again for the rest.
constexpr int sendChunkSize = 2000;

// Marks the descriptor -1 after closing it, the value the destructor tests before shutting down
// and closing.
void closeSocket(int &socket)
{
    ::close(socket);
    socket = -1;
}

} // namespace

TcpClient::TcpClient(const std::string &host, const std::string &port, int defaultTimeoutMs,
                     Deadline *deadline)
    : defaultTimeout(defaultTimeoutMs), deadline(deadline), host(host), port(port)
{
    // The lookup runs within defaultTimeout and can be cut short by the deadline; a stopped, an
    // unanswered and a failed lookup each throw with their own reason.
    detail::Lookup lookup = detail::lookUp(host, port, SOCK_STREAM, IPPROTO_TCP, defaultTimeout, deadline);
    if (lookup.stopped)
        COMMON_THROW_BECAUSE(ConnectionException, "stopped", getDescription() << " address lookup stopped");
    if (!lookup.answered)
        COMMON_THROW_BECAUSE(ConnectionException, "no address within " + std::to_string(defaultTimeout) + " ms",
                             getDescription() << " address lookup not answered in time");
    const int resolved = lookup.result;
    if (resolved != 0) {
        // gai_strerror gives the text for the getaddrinfo code; the logged detail adds the raw
        // code, the errno captured during the lookup and resolveFailure's notes.
        COMMON_THROW_BECAUSE(ConnectionException, std::string("cannot resolve the address: ") + ::gai_strerror(resolved),
                             "error getaddrinfo: " << resolved << ", err:" << lookup.error
                                                   << detail::resolveFailure(host, port, resolved));
    }
    // The connection attempt gets a window of its own, however long the lookup took.
    if (deadline != nullptr)
        deadline->stepDone();

    // Ownership of the address list moves here so the list can be released right after connect has
    // used the chosen address.
    std::shared_ptr<addrinfo> list = std::move(lookup.list);
    const addrinfo *chosen = list.get();
    // Takes the first IPv4 or IPv6 entry in resolver order; later entries are not tried if
    // connecting to this one fails.
    while (chosen != nullptr && chosen->ai_family != AF_INET && chosen->ai_family != AF_INET6)
        chosen = chosen->ai_next;
    if (chosen == nullptr)
        COMMON_THROW_BECAUSE(ConnectionException, "no IPv4 or IPv6 address", "Unable to find applicable address family");

    socket = ::socket(chosen->ai_family, chosen->ai_socktype, chosen->ai_protocol);
    // A descriptor that detail::fitsSelect rejects is closed at once and reported as the same open
    // failure as a socket() error.
    if (socket >= 0 && !detail::fitsSelect(socket))
        closeSocket(socket);
    if (socket < 0)
        COMMON_THROW_BECAUSE(ConnectionException, "cannot open a socket", "socekt open error");

    const int statusFlags = ::fcntl(socket, F_GETFL, 0);
    // Non-blocking mode makes connect, send and recv return at once, so every wait goes through
    // detail::waitWithin with its time-out instead of blocking in the call.
    if (statusFlags < 0 || ::fcntl(socket, F_SETFL, statusFlags | O_NONBLOCK) < 0) {
        ::shutdown(socket, SHUT_RDWR);
        closeSocket(socket);
        COMMON_THROW_BECAUSE(ConnectionException, "cannot set up a socket", getDescription() << " unable to initialize socket");
    }
    sendChunkLimit = sendChunkSize;

    // The connection made is a step of the exchange: the request and its answer get a window
    // of their own, however long the attempt took.
    const auto established = [deadline] {
        if (deadline != nullptr)
            deadline->stepDone();
    };
    // errno is saved at once, before list.reset() or any other call can overwrite it.
    const int connected = ::connect(socket, chosen->ai_addr, chosen->ai_addrlen);
    const int connectError = errno;
    list.reset();
    if (connected == 0) {
        established();
        return;
    }
    if (connectError != EINPROGRESS) {
        closeSocket(socket);
        COMMON_THROW_BECAUSE(ConnectionException, detail::systemReason(connectError),
                             getDescription() << " Socket connection problem");
    }

    // Writability within defaultTimeout, also bounded by the deadline, marks the end of the
    // attempt; a wait result of 0 means the time ran out.
    const detail::WaitResult wait =
        detail::waitWithin(socket, detail::WaitFor::Write, defaultTimeout, deadline);
    if (wait.stopped) {
        closeSocket(socket);
        COMMON_THROW_BECAUSE(ConnectionException, "stopped", getDescription() << " connection attempt stopped");
    }
    int error = wait.error;
    if (wait.ready) {
        // Writable means the attempt has ended; whether it succeeded is the pending error.
        socklen_t size = sizeof(error);
        // If getsockopt itself fails, its own errno stands as the connection error.
        if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
            error = errno;
        if (error == 0) {
            established();
            return;
        }
    }
    closeSocket(socket);
    // A finished but failed attempt reports its SO_ERROR text, a wait result of 0 the time-out,
    // and anything else the wait's own errno.
    const std::string reason = wait.ready        ? detail::systemReason(error)
                               : wait.result == 0 ? "no connection within " + std::to_string(defaultTimeout) + " ms"
                                                  : detail::systemReason(wait.error);
    COMMON_THROW_BECAUSE(ConnectionException, reason,
                         getDescription() << " Socket connection problem. "
                                          << "Select: " << wait.result << ", err:" << error);
}

TcpClient::~TcpClient()
{
    if (socket != -1) {
        ::shutdown(socket, SHUT_RDWR);
        ::close(socket);
    }
}

// Returns the bytes the kernel accepted, from 1 to min(length, sendChunkLimit), so callers loop
// until everything is sent; a zero or negative length returns 0 with no call. A full send buffer
// gets one wait for writability and one retry. Every other outcome throws SendException.
// MSG_NOSIGNAL turns a closed peer into an EPIPE error here instead of a SIGPIPE signal.
int TcpClient::sendData(const void *data, int length)
{
    const int chunk = sendChunkLimit == -1 ? length : std::min(length, sendChunkLimit);
    if (chunk <= 0)
        return 0;

    ssize_t sent = ::send(socket, data, static_cast<std::size_t>(chunk), MSG_NOSIGNAL);
    if (sent < 0) {
        const int error = errno;
        if (error != EAGAIN && error != EWOULDBLOCK)
            COMMON_THROW_BECAUSE(SendException, detail::systemReason(error),
                                 getDescription() << " socket send function failed, error code: " << error);
        // Within an exchange's deadline the wait lasts while the peer keeps taking bytes: the
        // deadline's window ends it, not the time-out.
        const bool windowed = deadline != nullptr && deadline->window().count() > 0;
        // With a running deadline window the time-out is lifted to INT_MAX, so the wait ends on
        // the deadline's state or on readiness.
        const detail::WaitResult wait = waitFor(detail::WaitFor::Write, windowed ? INT_MAX : defaultTimeout);
        if (wait.stopped)
            COMMON_THROW_BECAUSE(SendException, "stopped", getDescription() << " send stopped");
        if (!wait.ready) {
            std::string reason = detail::systemReason(wait.error);
            // The reason tells a deadline window that ran out for want of progress apart from a
            // plain default time-out.
            if (wait.result == 0 && windowed)
                reason = "the peer took fewer than " + std::to_string(deadline->needed()) + " bytes in " +
                         std::to_string(deadline->window().count()) + " ms";
            else if (wait.result == 0)
                reason = "the peer took nothing for " + std::to_string(defaultTimeout) + " ms";
            COMMON_THROW_BECAUSE(SendException, reason,
                                 getDescription() << " socket select error. error code: " << wait.error
                                                  << ", result: " << wait.result);
        }
        // If this second send fails again, even with EAGAIN, the sent < 0 check below throws.
        sent = ::send(socket, data, static_cast<std::size_t>(chunk), MSG_NOSIGNAL);
    }
    if (sent == 0) {
        // Nothing taken although the socket was ready: a caller that stopped here would
        // lose the rest of its data without knowing it.
        COMMON_THROW_BECAUSE(SendException, "nothing sent",
                             getDescription() << " TcpClient::send(): nothing sent but required " << length);
    }
    if (sent < 0) {
        const int error = errno;
        COMMON_THROW_BECAUSE(SendException, detail::systemReason(error),
                             getDescription() << "TcpClient::send() errno: " << error);
    }
    // handedOver counts every byte the kernel accepted; countTaken compares it with the send queue
    // to learn how many the peer has acknowledged.
    handedOver += static_cast<std::size_t>(sent);
    countTaken();
    detail::dumpBytes(*this, data, static_cast<std::size_t>(sent), " >> ");
    return static_cast<int>(sent);
}

int TcpClient::receiveAnyData(void *buffer, int length)
{
    return receiveAnyData(buffer, length, defaultTimeout);
}

int TcpClient::receiveAllData(void *buffer, int length)
{
    return receiveAllData(buffer, length, defaultTimeout);
}

// Waits up to timeoutMs for readable data and returns what a single recv gives, at least 1 byte
// and at most length. A time-out returns 0, so 0 never means a closed connection; a close throws
// instead. A negative length reads with size 0.
int TcpClient::receiveAnyData(void *buffer, int length, int timeoutMs)
{
    const detail::WaitResult wait = waitFor(detail::WaitFor::Read, timeoutMs);
    if (wait.result == 0)
        return 0;
    if (!wait.ready)
        COMMON_THROW_BECAUSE(ReceiveException, detail::systemReason(wait.error),
                             getDescription() << " TcpClient::receive(): result: " << wait.result
                                              << ", errno: " << wait.error);

    // Cleared so that a peer close, where recv returns 0, logs errno 0 rather than a stale value.
    errno = 0; // a closed connection sets none
    const ssize_t received = ::recv(socket, buffer, static_cast<std::size_t>(std::max(length, 0)), 0);
    if (received <= 0) {
        const int error = errno;
        COMMON_THROW_BECAUSE(ReceiveException,
                             received == 0 ? "the peer closed the connection" : detail::systemReason(error),
                             getDescription() << " TcpClient::receive() errno: " << error);
    }
    detail::dumpBytes(*this, buffer, static_cast<std::size_t>(received), " << ");
    return static_cast<int>(received);
}

// Does a single plain wait when there is no deadline or no sent byte is still unacknowledged.
// Otherwise the wait is split: while bytes are outstanding, each slice lasts at most drainCheckMs
// and is followed by countTaken, so acknowledgements reach the deadline during a long wait.
// Example: timeoutMs 1000 with drainCheckMs at 100 gives up to ten slices while draining, then one
// slice for what remains once taken catches up.
detail::WaitResult TcpClient::waitFor(detail::WaitFor what, int timeoutMs)
{
    if (deadline == nullptr || taken == handedOver)
        return detail::waitWithin(socket, what, timeoutMs, deadline);
    using namespace std::chrono;
    // An absolute end makes every slice draw from the same budget; a negative time-out counts as
    // 0.
    const auto end = steady_clock::now() + milliseconds(std::max(timeoutMs, 0));
    const auto left = [&end] {
        // Rounds the remaining time up, so 0.2 ms left gives 1 rather than a 0 that would end the
        // loop, and clamps it to 0..INT_MAX.
        return static_cast<int>(std::min<long long>(
            std::max<long long>(ceil<milliseconds>(end - steady_clock::now()).count(), 0), INT_MAX));
    };
    for (;;) {
        const bool draining = taken < handedOver;
        const detail::WaitResult outcome =
            detail::waitWithin(socket, what, draining ? std::min(left(), drainCheckMs) : left(), deadline);
        if (draining)
            countTaken();
        // Returns on readiness or error (a non-zero result), on a stop, on a spent budget, or once
        // the deadline has left the Running state.
        if (outcome.result != 0 || outcome.stopped || left() == 0 ||
            deadline->state() != Deadline::State::Running)
            return outcome;
    }
}

// Reports newly acknowledged bytes to the deadline and marks the step done once every byte handed
// over is acknowledged; taken only rises. Example: handedOver 6000 with 1500 still queued gives
// nowTaken 4500, and with taken at 2000 the deadline gets progressed(2500).
void TcpClient::countTaken()
{
    if (deadline == nullptr || taken == handedOver)
        return;
    // SIOCOUTQ: the bytes in the send queue that the peer has not acknowledged yet. Where it
    // cannot be read, every byte handed over counts as taken.
    int queued = 0;
    if (::ioctl(socket, SIOCOUTQ, &queued) != 0 || queued < 0)
        queued = 0;
    // min keeps the unsigned subtraction from wrapping if the queue reports more bytes than
    // handedOver.
    const std::size_t nowTaken = handedOver - std::min(static_cast<std::size_t>(queued), handedOver);
    if (nowTaken > taken) {
        deadline->progressed(nowTaken - taken);
        taken = nowTaken;
    }
    if (taken == handedOver)
        deadline->stepDone();
}

std::string TcpClient::getDescription() const
{
    return host + ":" + port;
}

// A value outside the four listed leaves the switch and throws BadParameterException.
void TcpClient::shutdown(OperationType operation)
{
    switch (operation) {
    case OT_NONE:
        return;
    case OT_READ:
        ::shutdown(socket, SHUT_RD);
        return;
    case OT_WRITE:
        ::shutdown(socket, SHUT_WR);
        return;
    case OT_READ_WRITE:
        ::shutdown(socket, SHUT_RDWR);
        return;
    }
    COMMON_THROW(BadParameterException, "invalid operation type");
}

} // namespace common::network
