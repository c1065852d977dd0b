#include "SocketSupport.h"

#include "common/Log.h"
#include "common/network/SentBytesMask.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>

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

} // namespace

AddrinfoList resolve(const std::string &host, const std::string &port, int family, int socketType,
                     int protocol, int &result)
{
    addrinfo hints = {};
    hints.ai_family = family;
    hints.ai_socktype = socketType;
    hints.ai_protocol = protocol;
    addrinfo *found = nullptr;
    result = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    return AddrinfoList(result == 0 ? found : nullptr);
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
    const std::string prefix = "SOCKET " + device.getDescription() + direction;
    if (const auto masked = SentBytesMask::shown(data, size))
        Log::dump(masked->data(), masked->size(), prefix, LogLevel::TraceLo);
    else
        Log::dump(data, size, prefix, LogLevel::TraceLo);
}

} // namespace common::network::detail
