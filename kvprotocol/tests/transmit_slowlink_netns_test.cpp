// A large request over a slow link: the loopback interface of this test's own network namespace
// limited by a token bucket (tc tbf) to 0.8 Mbit/s, with the stand-in kv-server behind it. What
// the peer takes of a request is progress of the exchange, so a request that takes seconds to
// drain is read with a time-out of one second; a peer that takes nothing fails.
#include "kvprotocol/Transmission.h"

#include "KvServerSim.h"

#include "common/Deadline.h"
#include "common/Exception.h"
#include "common/Log.h"
#include "common/network/TcpClient.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using kvprotocol::Command;
using kvprotocol::Expression;
using Clock = std::chrono::steady_clock;

constexpr int names = 10000;
constexpr int timeoutMs = 1000;

std::string nameOf(int i)
{
    char name[32];
    std::snprintf(name, sizeof(name), "plant.zone%02d.sensor%03d", i / 1000, i % 1000);
    return name;
}

std::string tableOfNames()
{
    std::string table = R"({"variables": [)";
    for (int i = 0; i < names; ++i)
        table += std::string(i == 0 ? "" : ",") + R"({"name": ")" + nameOf(i) + R"(", "type": "T_INT", "value": )" +
                 std::to_string(i) + "}";
    return table + "]}";
}

Command getOfAllNames()
{
    std::vector<Expression> expressions;
    for (int i = 0; i < names; ++i)
        expressions.emplace_back(nameOf(i), boost::none);
    return Command(expressions, "get");
}

/// Runs a shell command of the test's set-up; false when it failed.
bool run(const std::string &command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

double seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

class SlowLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        common::Log::setSink(common::LogSink::None, boost::none);
        if (std::getenv("KV_NETNS_ADDR1") == nullptr)
            GTEST_SKIP() << "not inside the test's network namespace";
        // Packets the size of an Ethernet frame, so that a bucket of a few of them shapes the
        // traffic as a slow link would.
        if (!run("ip link set lo mtu 1500") ||
            !run("tc qdisc replace dev lo root tbf rate 800kbit burst 4kb latency 5s"))
            GTEST_SKIP() << "tc cannot limit the namespace's loopback (tbf)";
    }
    void TearDown() override { run("tc qdisc del dev lo root"); }
};

// 10,000 names, a request of about 230 kB, at 0.8 Mbit/s: the kernel takes the request long
// before it has left the socket, and its tail takes longer than the time-out to drain.
TEST_F(SlowLink, ALargeRequestThatDrainsIsReadAndItsValuesArrive)
{
    kvtest::KvServerSim server(tableOfNames(), {"--record-brief", "--read-timeout-ms", "60000"});
    const kvprotocol::Message request({getOfAllNames()});
    const std::size_t requestBytes = request.toString().size();
    ASSERT_GT(requestBytes, 225000u);
    std::atomic_bool stop{false};
    common::Deadline deadline = common::Deadline::forExchange(std::chrono::milliseconds(timeoutMs), &stop);
    const auto start = Clock::now();
    std::vector<Command> reply;
    common::network::TcpClient client("127.0.0.1", server.port(), timeoutMs, &deadline);
    kvprotocol::transmitCommands(client, {getOfAllNames()}, reply, deadline);
    const auto took = Clock::now() - start;
    ASSERT_EQ(reply.size(), 1u);
    std::vector<Expression> values;
    reply[0].getExpressions(values);
    EXPECT_EQ(values.size(), std::size_t(names));
    EXPECT_EQ(values.back().toString(), nameOf(names - 1) + "=" + std::to_string(names - 1));
    // It did take the link's time: the request alone is over two seconds of it.
    EXPECT_GT(seconds(took), double(requestBytes) * 8 / 800000 * 0.8) << "the link was not limited";
}

// A peer that accepts the connection and then takes nothing: the exchange fails once the
// kernel's buffers on the way are full and then a window passes without the peer taking
// anything, within two windows of the last byte it took.
TEST_F(SlowLink, APeerThatStopsReadingFailsWithinTwoTimeOuts)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t size = sizeof(address);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &size), 0);

    // Big enough that no buffer on the way takes all of it.
    const Command get = getOfAllNames();
    std::vector<Command> query(20, get);
    std::atomic_bool stop{false};
    common::Deadline deadline = common::Deadline::forExchange(std::chrono::milliseconds(timeoutMs), &stop);
    common::network::TcpClient client("127.0.0.1", std::to_string(ntohs(address.sin_port)), timeoutMs, &deadline);
    // The peer's accepted socket stays open and unread until the end of the test.
    const int peer = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    // When the client's send queue had last shrunk by the bytes a window needs: the last time
    // the peer took something that counts. (A full peer may still take a few bytes now and
    // then, which is no progress.)
    std::atomic_bool done{false};
    std::atomic<Clock::rep> lastTaken{Clock::now().time_since_epoch().count()};
    std::thread watcher([&] {
        int last = -1;
        std::size_t takenSinceMark = 0;
        while (!done) {
            int queued = 0;
            if (::ioctl(client.getSocket(), SIOCOUTQ, &queued) == 0 && queued != last) {
                if (last >= 0 && queued < last)
                    takenSinceMark += static_cast<std::size_t>(last - queued);
                if (takenSinceMark >= common::Deadline::minimumProgress(std::chrono::milliseconds(timeoutMs))) {
                    lastTaken = Clock::now().time_since_epoch().count();
                    takenSinceMark = 0;
                }
                last = queued;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::string reason;
    try {
        std::vector<Command> reply;
        kvprotocol::transmitCommands(client, query, reply, deadline);
        reason = "answered";
    } catch (const common::CommunicationException &e) {
        reason = e.reason();
    }
    const auto failed = Clock::now();
    done = true;
    watcher.join();
    ::close(peer);
    ::close(listener);
    EXPECT_EQ(reason, "the peer took fewer than 256 bytes in 1000 ms");
    const double sinceTaken = seconds(failed - Clock::time_point(Clock::duration(lastTaken.load())));
    EXPECT_GE(sinceTaken, 0.5);
    EXPECT_LT(sinceTaken, 2.0);
}

} // namespace
