#include "SocketSupport.h"

#include "common/Log.h"
#include "common/network/SentBytesMask.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace common::network::detail {

namespace {

WaitResult waitOnce(int socket, WaitFor what, timeval wait)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(socket, &set);
    WaitResult outcome;
    outcome.result = ::select(socket + 1, what == WaitFor::Read ? &set : nullptr,
                              what == WaitFor::Write ? &set : nullptr, nullptr, &wait);
    outcome.error = errno;
    outcome.ready = outcome.result > 0 && FD_ISSET(socket, &set);
    return outcome;
}

addrinfo hintsFor(int family, int socketType, int protocol, int flags = 0)
{
    addrinfo hints = {};
    hints.ai_flags = flags;
    hints.ai_family = family;
    hints.ai_socktype = socketType;
    hints.ai_protocol = protocol;
    return hints;
}

Lookup callGetaddrinfo(const std::string &host, const std::string &port, const addrinfo &hints)
{
    Lookup outcome;
    addrinfo *found = nullptr;
    outcome.result = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    outcome.error = errno;
    outcome.list.reset(outcome.result == 0 ? found : nullptr);
    outcome.answered = true;
    return outcome;
}

/// A lookup under way in a thread of its own, shared with whoever still waits for it.
struct PendingLookup {
    std::mutex mutex;
    std::condition_variable answered;
    Lookup outcome;
};

} // namespace

AddrinfoList resolve(const std::string &host, const std::string &port, int family, int socketType,
                     int protocol, int &result)
{
    Lookup outcome = callGetaddrinfo(host, port, hintsFor(family, socketType, protocol));
    result = outcome.result;
    return std::move(outcome.list);
}

Lookup lookUp(const std::string &host, const std::string &port, int socketType, int protocol,
              int timeoutMs, const Deadline *deadline)
{
    Lookup numeric = callGetaddrinfo(host, port, hintsFor(AF_UNSPEC, socketType, protocol, AI_NUMERICHOST));
    if (numeric.result != EAI_NONAME)
        return numeric;

    // A name server that does not answer would hold the caller for as long as the system's
    // resolver tries; the wait here ends at the time-out or a stop, and the lookup ends alone.
    const auto pending = std::make_shared<PendingLookup>();
    std::thread([pending, host, port, hints = hintsFor(AF_UNSPEC, socketType, protocol)] {
        Lookup outcome = callGetaddrinfo(host, port, hints);
        const std::lock_guard<std::mutex> lock(pending->mutex);
        pending->outcome = std::move(outcome);
        pending->answered.notify_all();
    }).detach();

    using namespace std::chrono;
    const auto end = steady_clock::now() + milliseconds(std::max(timeoutMs, 0));
    std::unique_lock<std::mutex> lock(pending->mutex);
    for (;;) {
        if (pending->outcome.answered)
            return std::move(pending->outcome);
        Lookup unanswered;
        unanswered.stopped = deadline != nullptr && deadline->stopRequested();
        const auto left = std::max<long long>(ceil<milliseconds>(end - steady_clock::now()).count(), 0);
        const int capped = static_cast<int>(std::min<long long>(left, INT_MAX));
        const int wait = unanswered.stopped ? 0 : deadline != nullptr ? deadline->nextWaitMs(capped) : capped;
        if (wait == 0)
            return unanswered;
        pending->answered.wait_for(lock, milliseconds(wait));
    }
}

std::string resolveFailure(const std::string &host, const std::string &port, int result)
{
    return " for host " + host + " port " + port + ": " + ::gai_strerror(result);
}

std::string systemReason(int error)
{
    return std::system_category().message(error);
}

timeval toTimeval(int timeoutMs)
{
    timeval wait = {};
    wait.tv_sec = timeoutMs / 1000;
    wait.tv_usec = (static_cast<long long>(timeoutMs) * 1000) % 1000000;
    return wait;
}

WaitResult waitRestartingInFull(int socket, WaitFor what, int timeoutMs)
{
    WaitResult outcome;
    do
        outcome = waitOnce(socket, what, toTimeval(timeoutMs));
    while (outcome.result < 0 && outcome.error == EINTR);
    return outcome;
}

WaitResult waitUntil(int socket, WaitFor what, std::chrono::steady_clock::time_point deadline)
{
    using namespace std::chrono;
    for (;;) {
        const auto left = std::max(duration_cast<microseconds>(deadline - steady_clock::now()),
                                   microseconds::zero());
        timeval wait = {};
        wait.tv_sec = static_cast<time_t>(left.count() / 1000000);
        wait.tv_usec = static_cast<suseconds_t>(left.count() % 1000000);
        const WaitResult outcome = waitOnce(socket, what, wait);
        if (outcome.result >= 0 || outcome.error != EINTR)
            return outcome;
    }
}

WaitResult waitWithin(int socket, WaitFor what, int timeoutMs, const Deadline *deadline)
{
    if (deadline == nullptr)
        return waitRestartingInFull(socket, what, timeoutMs);
    using namespace std::chrono;
    const auto end = steady_clock::now() + milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        // A wait of 0 still looks once, as select does with a zero time-out.
        const bool stopped = deadline->stopRequested();
        const auto left = std::max<long long>(ceil<milliseconds>(end - steady_clock::now()).count(), 0);
        const int wait = stopped ? 0 : deadline->nextWaitMs(static_cast<int>(std::min<long long>(left, INT_MAX)));
        WaitResult outcome = waitUntil(socket, what, steady_clock::now() + milliseconds(wait));
        outcome.stopped = stopped && outcome.result == 0;
        if (outcome.result != 0 || stopped || wait == 0)
            return outcome;
    }
}

void dumpBytes(const ICommDev &device, const void *data, std::size_t size, const char *direction)
{
    if (Log::getLevel() > LogLevel::TraceLo)
        return;
    // Received bytes are dumped by whoever holds them, once it knows what to hide in them.
    if (direction[1] == '<' && ReceivedBytesDump::holding())
        return;
    const std::string prefix = "SOCKET " + device.getDescription() + direction;
    if (const auto masked = SentBytesMask::shown(data, size))
        Log::dump(masked->data(), masked->size(), prefix, LogLevel::TraceLo);
    else
        Log::dump(data, size, prefix, LogLevel::TraceLo);
}

} // namespace common::network::detail
