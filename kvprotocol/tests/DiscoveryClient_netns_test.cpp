// The discovery client against the stand-in kv-server's discovery responder, inside the
// private network namespace of tests/netns/run-in-netns.sh (loopback and the veth pair
// kvt0/kvt1 on 10.77.0.0/24). Outside such a namespace every test here skips: nothing is
// ever broadcast on the machine's own interfaces.
#include "kvprotocol/discovery/DiscoveryClient.h"

#include "FreePort.h"
#include "KvServerSim.h"
#include "common/Exception.h"
#include "common/network/Interfaces.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/lexical_cast.hpp>
#include <boost/process.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace kvprotocol::v2;
using boost::property_tree::ptree;
using kvtest::KvServerSim;
using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;

namespace {

// The flag set most tests use; TimeOutHolds and the limited-broadcast test drop one flag each to
// show what it changes.
const DiscoveryClientFlags BOTH_FLAGS = DCF_REMAINING_TIME | DCF_ALL_INTERFACES;

// An unset variable reads as an empty string, which is what SetUp tests to recognise a run outside
// the namespace.
std::string environment(const char *name)
{
    const char *value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string hostName()
{
    // The buffer starts zeroed and gethostname gets one byte less than its size, so the last byte
    // stays NUL and the result is terminated even for a long name.
    char name[256] = {};
    ::gethostname(name, sizeof(name) - 1);
    return name;
}

// The outcome of one discover call: each reply handed to the callback, in arrival order, and the
// time doDiscovery took.
struct Discovery {
    std::vector<DiscoveryInfo> found;
    std::chrono::milliseconds elapsed{};

    // Duplicates collapse: a responder that answers the query of each interface appears once, so
    // tests that count responders compare these sets rather than found.
    std::set<std::string> uids() const
    {
        std::set<std::string> result;
        for (const DiscoveryInfo &info : found)
            result.insert(info.uid);
        return result;
    }
};

/// Runs one discovery; the callback ends it after `stopAfter` replies (0: never).
Discovery discover(const std::string &port, const std::string &inPort, long long timeoutMs,
                   DiscoveryClientFlags flags, std::size_t stopAfter = 0)
{
    Discovery result;
    DiscoveryClient client(port, inPort, timeoutMs, flags);
    // Taken after the client is built, so elapsed covers only doDiscovery.
    const auto start = Clock::now();
    client.doDiscovery([&](DiscoveryInfo &&info) {
        result.found.push_back(std::move(info));
        // Returning false ends the discovery. The size is at least 1 after the push, so stopAfter
        // 0 never matches; with stopAfter 1 the first reply makes the size 1 and stops the run.
        return result.found.size() != stopAfter;
    });
    result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    return result;
}

/// The responder's records once there are at least `count` (or after a second).
std::vector<ptree> recordsOf(const KvServerSim &sim, std::size_t count)
{
    // The responder's records may lag behind discover's return; this polls every 10 ms and gives
    // up after a second, leaving the size check to the caller.
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    std::vector<ptree> records = sim.discoveryRecords();
    while (records.size() < count && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        records = sim.discoveryRecords();
    }
    return records;
}

class DiscoveryNetwork : public ::testing::Test {
protected:
    // Two guards keep every test off real interfaces: the namespace variables must be set, and
    // every interface but lo must be one of the two named by KV_NETNS_IF1 and KV_NETNS_IF2.
    void SetUp() override
    {
        if (bcast.empty() || addr1.empty() || addr2.empty())
            GTEST_SKIP() << "not inside the test network namespace (run through tests/netns/run-in-netns.sh)";
        const common::network::Interfaces interfaces;
        for (const auto &record : interfaces.get()) {
            if (record.name != "lo" && record.name != environment("KV_NETNS_IF1") &&
                record.name != environment("KV_NETNS_IF2"))
                GTEST_SKIP() << "interface " << record.name << " is not one of the test network";
            // Only interfaces with a broadcast address give a target; the tests expect one query
            // per target.
            if (!record.ipv4BroadcastText.empty())
                targets.push_back(record.ipv4BroadcastText);
        }
    }

    /// A responder of the stand-in server on the discovery port (the first one picks it).
    KvServerSim &responder(std::vector<std::string> options, const std::string &host = "0.0.0.0")
    {
        // The first responder asks for port 0 and reports the port it got; later ones are given
        // that port, so all of them listen where one discovery sends.
        options.insert(options.end(), {"--discovery", port.empty() ? "0" : port, "--discovery-host", host});
        responders.push_back(std::make_unique<KvServerSim>("{}", options));
        port = responders.back()->discoveryPort();
        return *responders.back();
    }

    // The id the client is expected to send: this process's pid, the host name and the discovery
    // port, the same form makeQueryId builds.
    std::string queryId() const { return std::to_string(::getpid()) + "@" + hostName() + ":" + port; }

    const std::string addr1 = environment("KV_NETNS_ADDR1");
    const std::string addr2 = environment("KV_NETNS_ADDR2");
    const std::string bcast = environment("KV_NETNS_BCAST");
    /// The broadcast addresses of the namespace's interfaces, in the system's order.
    std::vector<std::string> targets;
    // Empty until the first responder sets it; TimeOutHolds clears it to start over with a new
    // port.
    std::string port;
    // A free UDP port, picked once per test, on which replies are to arrive.
    const std::string inPort = std::to_string(kvtest::freePort(SOCK_DGRAM));
    std::vector<std::unique_ptr<KvServerSim>> responders;
};

} // namespace

TEST_F(DiscoveryNetwork, BroadcastToTheVethSubnetReachesTheResponder)
{
    // Bound to the subnet's broadcast address, the responder hears only what is sent there.
    KvServerSim &sim = responder({"--app-name", "plant", "--app-type", "kvmanager", "--app-version",
                                  "5.1.0.0", "--app-uid", "uid-veth", "--service", "http:1.1:0",
                                  "--service", "web:3:8080:1"},
                                 bcast);
    const Discovery run = discover(port, inPort, 300, BOTH_FLAGS);

    // Targets can repeat: if both veth interfaces share the subnet's broadcast address, toSubnet
    // is 2, two queries reach the responder and two replies come back.
    const auto toSubnet = std::count(targets.begin(), targets.end(), bcast);
    ASSERT_GT(toSubnet, 0) << "no interface with the broadcast address " << bcast;
    ASSERT_EQ(run.found.size(), static_cast<std::size_t>(toSubnet)) << "one reply per query";
    for (const DiscoveryInfo &info : run.found) {
        EXPECT_EQ(info.name, "plant");
        EXPECT_EQ(info.type, "kvmanager");
        EXPECT_EQ(info.version, "5.1.0.0");
        EXPECT_EQ(info.uid, "uid-veth");
        EXPECT_THAT(info.ip, ::testing::AnyOf(addr1, addr2));
        // The responder's own kvprotocol service comes first, at its TCP port and without the
        // flag; web follows with flag 1.
        ASSERT_EQ(info.services.size(), 2u) << "the service at port 0 is left out";
        EXPECT_EQ(info.services[0].tcpPort, sim.port());
        EXPECT_EQ(info.services[0].protocol, "kvprotocol");
        EXPECT_EQ(info.services[0].protocolVersion, "2");
        EXPECT_FALSE(info.services[0].serviceFlag);
        EXPECT_EQ(info.services[1].tcpPort, "8080");
        EXPECT_EQ(info.services[1].protocol, "web");
        EXPECT_TRUE(info.services[1].serviceFlag);
    }
    // The responder logged the id and reply port of each query it heard; both must match what this
    // process sent.
    for (const ptree &record : recordsOf(sim, toSubnet)) {
        EXPECT_EQ(record.get<std::string>("id", ""), queryId());
        EXPECT_EQ(record.get<std::string>("reply_port", ""), inPort);
    }
}

TEST_F(DiscoveryNetwork, OneQueryPerInterfaceEachFromItsOwnSocketRepliesOnTheFirst)
{
    KvServerSim &sim = responder({"--app-uid", "all"});
    const Discovery run = discover(port, inPort, 300, BOTH_FLAGS);

    const std::vector<ptree> records = recordsOf(sim, targets.size());
    ASSERT_EQ(records.size(), targets.size());
    std::set<std::string> senderPorts;
    int fromInPort = 0;
    for (const ptree &record : records) {
        // port is the query's source port, so each distinct value is a distinct sending socket.
        senderPorts.insert(record.get<std::string>("port"));
        fromInPort += record.get<std::string>("port") == inPort;
    }
    EXPECT_EQ(senderPorts.size(), targets.size()) << "every query has a socket of its own";
    EXPECT_EQ(fromInPort, 1) << "only the first socket is bound to the reply port";
    // Replies go to the reply port named in the query, which only the first socket holds, yet each
    // one is reported.
    EXPECT_EQ(run.found.size(), targets.size()) << "every reply reaches the first socket";
}

TEST_F(DiscoveryNetwork, SeveralRespondersAreAllReported)
{
    for (const char *uid : {"one", "two", "three"})
        responder({"--app-uid", uid});
    // All three listen on the one port the first responder picked, so one discovery reaches them.
    const Discovery run = discover(port, inPort, 300, BOTH_FLAGS);
    EXPECT_EQ(run.uids(), (std::set<std::string>{"one", "two", "three"}));
}

TEST_F(DiscoveryNetwork, RepliesThatDoNotAnswerThisQueryAreSkippedAndTheDiscoveryGoesOn)
{
    // Each responder answers with one kind of fault; "junk_first" precedes its correct reply
    // with an empty datagram and bytes that are no datagram.
    const struct {
        const char *fault;
        bool reported;
    } cases[] = {
        {"wrong_id", false}, {"bad_crc", false},   {"no_server", false},
        {"query_start", false}, {"silent", false}, {"junk_first", true},
        {"none", true},
    };
    std::set<std::string> expected;
    // Only the correct reply and the one preceded by junk are expected; seeing both uids shows the
    // faulty replies were passed over without ending the run.
    for (const auto &c : cases) {
        responder({"--app-uid", c.fault, "--discovery-fault", c.fault});
        if (c.reported)
            expected.insert(c.fault);
    }
    const Discovery run = discover(port, inPort, 300, BOTH_FLAGS);
    EXPECT_EQ(run.uids(), expected);
}

TEST_F(DiscoveryNetwork, TimeOutHolds)
{
    // Replies repeat every 100 ms for three seconds: only without DCF_REMAINING_TIME do
    // accepted ones keep the 300 ms discovery going; skipped ones never do. (The bounds leave
    // room for busy cores between the two.)
    const struct {
        const char *name;
        const char *fault;
        DiscoveryClientFlags flags;
        long long minMs;
        long long maxMs;
    } cases[] = {
        {"remaining time", "none", BOTH_FLAGS, 250, 1500},
        {"silent responder", "silent", BOTH_FLAGS, 250, 1500},
        {"skipped replies do not extend it", "wrong_id", DCF_ALL_INTERFACES, 250, 1500},
        {"accepted replies extend it", "none", DCF_ALL_INTERFACES, 2700, 8000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Destroying the previous responders and clearing the port makes each case start with a
        // fresh responder on a fresh port, so replies from an earlier case cannot extend this one.
        responders.clear();
        port.clear();
        // 30 repeats at 100 ms give about 3 s of replies; the extending case therefore needs at
        // least 2700 ms, while the others end near the 300 ms timeout.
        responder({"--discovery-fault", c.fault, "--discovery-repeat", "30", "--discovery-interval-ms", "100"});
        const Discovery run = discover(port, inPort, 300, c.flags);
        EXPECT_GE(run.elapsed.count(), c.minMs);
        EXPECT_LE(run.elapsed.count(), c.maxMs);
    }
}

TEST_F(DiscoveryNetwork, CallbackEndsTheDiscovery)
{
    responder({"--discovery-repeat", "10", "--discovery-interval-ms", "100"});
    // Stopping after one reply ends the run long before the 2000 ms timeout or the later repeats.
    const Discovery run = discover(port, inPort, 2000, BOTH_FLAGS, 1);
    EXPECT_EQ(run.found.size(), 1u);
    EXPECT_LT(run.elapsed.count(), 500);

    DiscoveryClient client(port, inPort, 200, BOTH_FLAGS);
    // A default-constructed callback is accepted, and the same client can run again.
    EXPECT_NO_THROW(client.doDiscovery(DiscoveryCallback()));
    EXPECT_NO_THROW(client.doDiscovery(DiscoveryCallback())) << "a client runs more than once";
}

TEST_F(DiscoveryNetwork, ZeroTimeOutSendsTheQueriesAndExaminesNothing)
{
    KvServerSim &sim = responder({});
    // With timeout 0 the queries still go out, as the responder's records show, but no reply is
    // waited for.
    const Discovery run = discover(port, inPort, 0, BOTH_FLAGS);
    EXPECT_TRUE(run.found.empty());
    EXPECT_LT(run.elapsed.count(), 100);
    EXPECT_EQ(recordsOf(sim, targets.size()).size(), targets.size());
}

TEST_F(DiscoveryNetwork, ReplyPortComesFromInPort)
{
    KvServerSim &sim = responder({"--discovery-fault", "silent"});
    // Empty, non-numeric, out-of-range and space-containing values all fail the conversion, with
    // and without DCF_ALL_INTERFACES.
    for (const char *bad : {"", "abc", "70000", "40 01"}) {
        EXPECT_THROW(discover(port, bad, 100, BOTH_FLAGS), boost::bad_lexical_cast) << '"' << bad << '"';
        EXPECT_THROW(discover(port, bad, 100, DCF_REMAINING_TIME), boost::bad_lexical_cast) << '"' << bad << '"';
    }
    // Gives any query that was sent despite the throw time to reach the responder before the empty
    // check.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(sim.discoveryRecords().empty()) << "nothing is sent for a bad reply port";

    // "-1" passes the conversion and wraps around: the responder sees reply port 65535.
    discover(port, "-1", 100, BOTH_FLAGS);
    const std::vector<ptree> records = recordsOf(sim, 1);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.front().get<std::string>("reply_port"), "65535");
}

TEST_F(DiscoveryNetwork, WithoutAllInterfacesTheQueryGoesToTheLimitedBroadcastAddress)
{
    KvServerSim &sim = responder({"--app-uid", "limited"});
    // The namespace has no route for 255.255.255.255 at first: the send fails, and the error
    // names the one client's destination.
    try {
        discover(port, inPort, 200, DCF_REMAINING_TIME);
        FAIL() << "the send did not fail";
    } catch (const common::SendException &error) {
        // The message carries the destination, then the discovery port after O and the reply port
        // after I.
        EXPECT_THAT(error.what(), HasSubstr("UDP@255.255.255.255:O" + port + "/I" + inPort));
    }

    namespace bp = boost::process;
    const std::string interface = environment("KV_NETNS_IF1");
    // A route for the limited broadcast address through the first veth interface lets the send
    // succeed; if adding it fails the test ends before any removal is set up.
    ASSERT_EQ(bp::system(bp::search_path("ip"), "route", "add", "255.255.255.255/32", "dev", interface), 0);
    struct RouteRemoval {
        std::string interface;
        // The destructor deletes the route on every way out of the test after this point,
        // including a failed ASSERT.
        ~RouteRemoval() { bp::system(bp::search_path("ip"), "route", "del", "255.255.255.255/32", "dev", interface); }
    } removal{interface};

    const Discovery run = discover(port, inPort, 300, DCF_REMAINING_TIME);
    EXPECT_EQ(run.uids(), std::set<std::string>{"limited"});
    const std::vector<ptree> records = recordsOf(sim, 1);
    ASSERT_FALSE(records.empty());
    // Without DCF_ALL_INTERFACES a single socket sends, and it is the one bound to the reply port.
    for (const ptree &record : records)
        EXPECT_EQ(record.get<std::string>("port"), inPort) << "one client, bound to the reply port";
}
