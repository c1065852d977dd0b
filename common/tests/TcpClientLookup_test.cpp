// The TCP client's address lookup against a name server that this program stands in for: its
// own getaddrinfo takes the place of the system's (the client's library is linked in
// statically), answers numeric lookups as the system does, holds lookups of some names until
// the test lets them go, and answers another name late. Its own pthread_create can refuse to
// make threads, as a process at its limit does.
#include "common/network/TcpClient.h"

#include "NetTestSupport.h"
#include "common/Exception.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <netdb.h>
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using common::network::TcpClient;
using namespace nettest;

namespace {

/// A name whose lookup does not end until the test lets it.
const std::string silentName = "kvgui-silent.invalid";
/// A name that is found as 127.0.0.1, lookUpLateMs after it was asked for.
const std::string lateName = "kvgui-late.invalid";
constexpr int lookUpLateMs = 1500;

/// Names that hang until their gate opens, then are found as 127.0.0.1.
const std::string hangingPrefix = "kvgui-hanging-";
const std::string heldName = "kvgui-held.invalid";

std::string hangingName(int i)
{
    return hangingPrefix + std::to_string(i) + ".invalid";
}

/// Holds lookups until it is opened.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;

    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        opened.wait(lock, [this] { return open; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        opened.notify_all();
    }
};

struct NameServer {
    Gate silent;
    Gate hanging;
    Gate held;
    /// Lookups of a numeric address that went as far as the name service (no AI_NUMERICHOST).
    std::atomic<int> numericByName{0};
    std::mutex countsMutex;
    std::map<std::string, int> calls;

    ~NameServer() { release(); }
    void release()
    {
        silent.release();
        hanging.release();
        held.release();
    }
    void count(const std::string &name)
    {
        const std::lock_guard<std::mutex> lock(countsMutex);
        ++calls[name];
    }
    int callsOf(const std::string &name)
    {
        const std::lock_guard<std::mutex> lock(countsMutex);
        return calls[name];
    }
};
NameServer nameServer;

/// While set, pthread_create fails as it does for a process at its limit of threads.
std::atomic_bool refuseThreads{false};

using PthreadCreate = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);

using Getaddrinfo = int (*)(const char *, const char *, const addrinfo *, addrinfo **);

Getaddrinfo systemGetaddrinfo()
{
    static const auto function = reinterpret_cast<Getaddrinfo>(::dlsym(RTLD_NEXT, "getaddrinfo"));
    return function;
}

bool numeric(const char *node)
{
    unsigned char address[sizeof(in6_addr)];
    return node != nullptr && (::inet_pton(AF_INET, node, address) == 1 || ::inet_pton(AF_INET6, node, address) == 1);
}

} // namespace

extern "C" int getaddrinfo(const char *node, const char *service, const addrinfo *hints, addrinfo **found)
{
    const bool byName = hints == nullptr || (hints->ai_flags & AI_NUMERICHOST) == 0;
    if (byName && numeric(node))
        ++nameServer.numericByName;
    if (byName && node != nullptr && node == silentName) {
        nameServer.silent.wait();
        return EAI_NONAME;
    }
    if (byName && node != nullptr && (std::string(node).rfind(hangingPrefix, 0) == 0 || node == heldName)) {
        nameServer.count(node);
        (node == heldName ? nameServer.held : nameServer.hanging).wait();
        return systemGetaddrinfo()("127.0.0.1", service, hints, found);
    }
    if (byName && node != nullptr && node == lateName) {
        std::this_thread::sleep_for(std::chrono::milliseconds(lookUpLateMs));
        return systemGetaddrinfo()("127.0.0.1", service, hints, found);
    }
    return systemGetaddrinfo()(node, service, hints, found);
}

extern "C" int pthread_create(pthread_t *thread, const pthread_attr_t *attributes, void *(*start)(void *),
                              void *argument) noexcept
{
    if (refuseThreads)
        return EAGAIN;
    static const auto system = reinterpret_cast<PthreadCreate>(::dlsym(RTLD_NEXT, "pthread_create"));
    return system(thread, attributes, start, argument);
}

namespace {

/// Before any test: the main thread alone.
const int threadsAtStart = threadCount();

/// Waits, as long as it takes, until the lookup threads have ended (each ends once its lookup
/// has answered and no other waits); false after a minute.
bool lookupThreadsEnded()
{
    const Stopwatch watch;
    while (threadCount() > threadsAtStart && watch.elapsedMs() < 60000)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return threadCount() <= threadsAtStart;
}

/// The reason in plain words that constructing the client threw with.
std::string failureOf(const std::function<void()> &construct)
{
    try {
        construct();
    } catch (const common::ConnectionException &e) {
        return e.reason();
    }
    return "nothing thrown";
}

} // namespace

TEST(TcpClientLookup, ANumericAddressNeedsNoLookup)
{
    nameServer.numericByName = 0;
    for (const std::string host : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(host);
        TcpListener listener(host);
        ASSERT_TRUE(listener.valid());
        std::atomic_bool stop{false};
        common::Deadline deadline = common::Deadline::forExchange(std::chrono::seconds(60), &stop);
        const TcpClient client(host, listener.port(), 60000, &deadline);
        EXPECT_EQ(client.getDescription(), host + ":" + listener.port());
    }
    EXPECT_EQ(nameServer.numericByName, 0);
}

// A name server that does not answer holds the client up no longer than its time-out, and a
// stop ends the wait at once; the lookup is left to end by itself.
TEST(TcpClientLookup, AWaitForALookupEndsAtTheTimeOutOrAtOnceOnAStop)
{
    TcpListener listener;
    ASSERT_TRUE(listener.valid());
    const struct {
        const char *name;
        int timeoutMs;
        int stopAfterMs; ///< -1: none
        long long atLeastMs;
        std::string reason;
    } cases[] = {
        {"time-out", 300, -1, 290, "no address within 300 ms"},
        {"stop", 600000, 100, 90, "stopped"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic_bool stop{false};
        common::Deadline deadline = common::Deadline::forExchange(std::chrono::milliseconds(c.timeoutMs), &stop);
        std::thread stopper([&] {
            if (c.stopAfterMs >= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(c.stopAfterMs));
                stop = true;
            }
        });
        const int descriptors = openDescriptorCount();
        const Stopwatch watch;
        EXPECT_EQ(failureOf([&] { TcpClient(silentName, listener.port(), c.timeoutMs, &deadline); }), c.reason);
        EXPECT_GE(watch.elapsedMs(), c.atLeastMs);
        EXPECT_LT(watch.elapsedMs(), 5000);
        stopper.join();
        EXPECT_EQ(openDescriptorCount(), descriptors);
    }
    nameServer.silent.release();
}

// The lookup and the connection attempt come out of the exchange's first window: the request
// and its answer get a whole window after the connection is made.
TEST(TcpClientLookup, TheExchangeWindowOpensOnceTheConnectionIsMade)
{
    TcpListener listener;
    ASSERT_TRUE(listener.valid());
    constexpr int windowMs = 3000;
    common::Deadline deadline = common::Deadline::forExchange(std::chrono::milliseconds(windowMs));
    const Stopwatch sinceStart;
    TcpClient client(lateName, listener.port(), windowMs, &deadline);
    EXPECT_GE(sinceStart.elapsedMs(), lookUpLateMs - 10);
    Fd peer = listener.accept();
    const Stopwatch sinceConnected;
    char byte = 0;
    while (deadline.state() == common::Deadline::State::Running && sinceConnected.elapsedMs() < 60000)
        EXPECT_EQ(client.receiveAnyData(&byte, 1, 60000), 0);
    EXPECT_EQ(deadline.state(), common::Deadline::State::Stalled);
    EXPECT_GE(sinceConnected.elapsedMs(), windowMs - 50);
}

// A resolver that hangs: however many attempts give up on their names, one lookup runs per
// name and no more than the bound of threads at all; the first answer that comes late is taken
// by the next attempt, which makes no lookup of its own.
TEST(TcpClientLookup, AHangingResolverHoldsNoMoreThreadsThanTheBoundAndItsLateAnswerIsUsed)
{
    TcpListener listener;
    ASSERT_TRUE(listener.valid());
    constexpr int names = 2 * TcpClient::maxLookupThreads;
    constexpr int attempts = 100;
    constexpr int timeoutMs = 20;
    std::atomic_bool stop{false};
    int mostThreads = 0;
    for (int i = 0; i < attempts; ++i) {
        common::Deadline deadline = common::Deadline::forExchange(std::chrono::milliseconds(timeoutMs), &stop);
        EXPECT_EQ(failureOf([&] { TcpClient(hangingName(i % names), listener.port(), timeoutMs, &deadline); }),
                  "no address within 20 ms");
        mostThreads = std::max(mostThreads, threadCount() - threadsAtStart);
    }
    EXPECT_LE(mostThreads, TcpClient::maxLookupThreads);
    int lookups = 0;
    for (int i = 0; i < names; ++i) {
        EXPECT_LE(nameServer.callsOf(hangingName(i)), 1) << hangingName(i);
        lookups += nameServer.callsOf(hangingName(i));
    }
    EXPECT_EQ(lookups, TcpClient::maxLookupThreads);

    nameServer.hanging.release();
    common::Deadline deadline = common::Deadline::forExchange(std::chrono::seconds(60), &stop);
    const TcpClient client(hangingName(0), listener.port(), 60000, &deadline);
    EXPECT_TRUE(listener.accept().get() >= 0);
    EXPECT_EQ(nameServer.callsOf(hangingName(0)), 1);
    EXPECT_TRUE(lookupThreadsEnded());
}

// Every client that waits for one lookup has a stop of its own, which ends its wait at once
// and no other.
TEST(TcpClientLookup, EachWaitForOneLookupEndsAtItsOwnStop)
{
    TcpListener listener;
    ASSERT_TRUE(listener.valid());
    constexpr int waiters = 3;
    std::atomic_bool stops[waiters] = {};
    std::atomic<int> ended[waiters] = {};
    std::vector<std::thread> clients;
    for (int i = 0; i < waiters; ++i) {
        clients.emplace_back([&, i] {
            common::Deadline deadline = common::Deadline::forExchange(std::chrono::minutes(10), &stops[i]);
            EXPECT_EQ(failureOf([&] { TcpClient(heldName, listener.port(), 600000, &deadline); }), "stopped");
            ended[i] = 1;
        });
    }
    while (nameServer.callsOf(heldName) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (int i = 0; i < waiters; ++i) {
        stops[i] = true;
        const Stopwatch watch;
        while (ended[i] == 0 && watch.elapsedMs() < 60000)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(ended[i], 1);
        for (int later = i + 1; later < waiters; ++later)
            EXPECT_EQ(ended[later], 0) << "waiter " << later << " ended at the stop of " << i;
    }
    for (std::thread &client : clients)
        client.join();
    EXPECT_EQ(nameServer.callsOf(heldName), 1);
    nameServer.held.release();
    EXPECT_TRUE(lookupThreadsEnded());
}

// A process that cannot make another thread gets a connection failure in plain words, never
// a system error escaping the client.
TEST(TcpClientLookup, ALookupThreadThatCannotBeMadeIsAConnectionFailure)
{
    TcpListener listener;
    ASSERT_TRUE(listener.valid());
    ASSERT_TRUE(lookupThreadsEnded());
    refuseThreads = true;
    std::string reason;
    try {
        TcpClient client(lateName, listener.port(), 1000);
        reason = "nothing thrown";
    } catch (const common::ConnectionException &e) {
        reason = e.reason();
    } catch (const std::exception &e) {
        reason = std::string("not a connection failure: ") + e.what();
    }
    refuseThreads = false;
    EXPECT_EQ(reason, "no thread for the address lookup: Resource temporarily unavailable");
}
