// The TCP client's address lookup against a name server that this program stands in for: its
// own getaddrinfo takes the place of the system's (the client's library is linked in
// statically), answers numeric lookups as the system does, holds lookups of one name until the
// test lets them go, and answers another name late.
#include "common/network/TcpClient.h"

#include "NetTestSupport.h"
#include "common/Exception.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <netdb.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

using common::network::TcpClient;
using namespace nettest;

namespace {

/// A name whose lookup does not end until the test lets it.
const std::string silentName = "kvgui-silent.invalid";
/// A name that is found as 127.0.0.1, lookUpLateMs after it was asked for.
const std::string lateName = "kvgui-late.invalid";
constexpr int lookUpLateMs = 1500;

struct NameServer {
    std::mutex mutex;
    std::condition_variable released;
    bool silentReleased = false;
    /// Lookups of a numeric address that went as far as the name service (no AI_NUMERICHOST).
    std::atomic<int> numericByName{0};

    ~NameServer() { release(); }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        silentReleased = true;
        released.notify_all();
    }
};
NameServer nameServer;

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
        std::unique_lock<std::mutex> lock(nameServer.mutex);
        nameServer.released.wait(lock, [] { return nameServer.silentReleased; });
        return EAI_NONAME;
    }
    if (byName && node != nullptr && node == lateName) {
        std::this_thread::sleep_for(std::chrono::milliseconds(lookUpLateMs));
        return systemGetaddrinfo()("127.0.0.1", service, hints, found);
    }
    return systemGetaddrinfo()(node, service, hints, found);
}

namespace {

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
    nameServer.release();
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
