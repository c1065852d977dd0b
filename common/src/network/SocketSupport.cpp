#include "SocketSupport.h"

#include "common/Exception.h"
#include "common/Log.h"
#include "common/network/TcpClient.h"
#include "common/network/SentBytesMask.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <tuple>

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
    if (outcome.result == 0 && found != nullptr)
        outcome.list = std::shared_ptr<addrinfo>(found, AddrinfoRelease());
    outcome.answered = true;
    return outcome;
}

/// The lookups of host names: at most one in flight per host, port, socket type and protocol,
/// run by at most 4 threads, whatever the resolver does. Every
/// attempt that asks for a name while its lookup runs waits for that lookup and takes its
/// answer; an answer that came after all its attempts had given up is kept for the next one,
/// for a while. The table is never destroyed: a thread may still be in the resolver when the
/// program ends.
class Lookups {
public:
    static Lookups &instance()
    {
        static Lookups *const lookups = new Lookups;
        return *lookups;
    }

    Lookup find(const std::string &host, const std::string &port, const addrinfo &hints, int timeoutMs,
                const Deadline *deadline)
    {
        using namespace std::chrono;
        const auto end = steady_clock::now() + milliseconds(std::max(timeoutMs, 0));
        const Key key{host, port, hints.ai_socktype, hints.ai_protocol};
        std::unique_lock<std::mutex> lock(mutex);
        forgetOldAnswers();
        std::shared_ptr<Pending> pending = byKey[key];
        if (!pending) {
            pending = std::make_shared<Pending>(key, hints);
            byKey[key] = pending;
            queue.push_back(pending);
            startThread(lock, pending);
        }
        ++pending->waiters;
        for (;;) {
            if (pending->done) {
                --pending->waiters;
                const auto at = byKey.find(key);
                if (at != byKey.end() && at->second == pending)
                    byKey.erase(at); // taken: the next attempt looks up again
                Lookup outcome;
                outcome.list = pending->list;
                outcome.result = pending->result;
                outcome.error = pending->error;
                outcome.answered = true;
                return outcome;
            }
            Lookup unanswered;
            unanswered.stopped = deadline != nullptr && deadline->stopRequested();
            const auto left = std::max<long long>(ceil<milliseconds>(end - steady_clock::now()).count(), 0);
            const int capped = static_cast<int>(std::min<long long>(left, INT_MAX));
            const int wait = unanswered.stopped ? 0 : deadline != nullptr ? deadline->nextWaitMs(capped) : capped;
            if (wait == 0) {
                if (--pending->waiters == 0 && !pending->started)
                    drop(pending); // nobody waits for it: it need not run at all
                return unanswered;
            }
            answered.wait_for(lock, milliseconds(wait));
        }
    }

private:
    using Clock = std::chrono::steady_clock;
    /// How long an answer that nobody took is kept for the next attempt.
    static constexpr std::chrono::seconds answerKept{30};

    struct Key {
        std::string host;
        std::string port;
        int socketType;
        int protocol;
        bool operator<(const Key &other) const
        {
            return std::tie(host, port, socketType, protocol) <
                   std::tie(other.host, other.port, other.socketType, other.protocol);
        }
    };

    /// One lookup, shared by the attempts that wait for it; guarded by the table's mutex.
    struct Pending {
        Pending(Key key, const addrinfo &hints) : key(std::move(key)), hints(hints) {}
        const Key key;
        const addrinfo hints;
        int waiters = 0;
        bool started = false;
        bool done = false;
        std::shared_ptr<addrinfo> list;
        int result = 0;
        int error = 0;
        Clock::time_point answeredAt;
    };

    /// Starts one more lookup thread unless the bound is reached; the running ones take the
    /// queue in order. Throws ConnectionException when none runs and none can be made.
    void startThread(std::unique_lock<std::mutex> &lock, const std::shared_ptr<Pending> &pending)
    {
        if (threads >= TcpClient::maxLookupThreads)
            return;
        try {
            std::thread([this] { work(); }).detach();
            ++threads;
        } catch (const std::system_error &e) {
            if (threads > 0)
                return; // a running one takes it in its turn
            drop(pending);
            lock.unlock();
            const Key &key = pending->key;
            COMMON_THROW_BECAUSE(ConnectionException, "no thread for the address lookup: " + e.code().message(),
                                 key.host << ":" << key.port << " address lookup not started: " << e.what());
        }
    }

    void work()
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (!queue.empty()) {
            const std::shared_ptr<Pending> pending = queue.front();
            queue.pop_front();
            pending->started = true;
            lock.unlock();
            Lookup outcome = callGetaddrinfo(pending->key.host, pending->key.port, pending->hints);
            lock.lock();
            pending->list = std::move(outcome.list);
            pending->result = outcome.result;
            pending->error = outcome.error;
            pending->answeredAt = Clock::now();
            pending->done = true;
            answered.notify_all();
        }
        --threads;
    }

    void drop(const std::shared_ptr<Pending> &pending)
    {
        queue.erase(std::remove(queue.begin(), queue.end(), pending), queue.end());
        const auto at = byKey.find(pending->key);
        if (at != byKey.end() && at->second == pending)
            byKey.erase(at);
    }

    void forgetOldAnswers()
    {
        const auto now = Clock::now();
        for (auto at = byKey.begin(); at != byKey.end();) {
            if (at->second->done && now - at->second->answeredAt > answerKept)
                at = byKey.erase(at);
            else
                ++at;
        }
    }

    std::mutex mutex;
    std::condition_variable answered;
    std::map<Key, std::shared_ptr<Pending>> byKey;
    std::deque<std::shared_ptr<Pending>> queue;
    int threads = 0;
};

} // namespace

AddrinfoList resolve(const std::string &host, const std::string &port, int family, int socketType,
                     int protocol, int &result)
{
    const addrinfo hints = hintsFor(family, socketType, protocol);
    addrinfo *found = nullptr;
    result = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    return AddrinfoList(result == 0 ? found : nullptr);
}

Lookup lookUp(const std::string &host, const std::string &port, int socketType, int protocol,
              int timeoutMs, const Deadline *deadline)
{
    Lookup numeric = callGetaddrinfo(host, port, hintsFor(AF_UNSPEC, socketType, protocol, AI_NUMERICHOST));
    if (numeric.result != EAI_NONAME)
        return numeric;

    // A name server that does not answer would hold the caller for as long as the system's
    // resolver tries; the wait here ends at the time-out or a stop, and the lookup ends alone.
    return Lookups::instance().find(host, port, hintsFor(AF_UNSPEC, socketType, protocol), timeoutMs, deadline);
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
