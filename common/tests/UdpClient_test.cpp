// The UDP client on loopback. Nothing here broadcasts: the broadcast and multicast cases
// run in UdpClient_netns_test.cpp inside a private network namespace.
#include "common/network/TcpClient.h"
#include "common/network/UdpClient.h"

#include "NetTestSupport.h"
#include "common/Exception.h"
#include "common/helpers/Helpers.h"

#include <boost/lexical_cast.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netdb.h>
#include <sys/resource.h>

#include <memory>
#include <thread>

using namespace common::network;
using namespace nettest;
using common::helpers::getErrnoText;
using ::testing::EndsWith;
using ::testing::StartsWith;

namespace {

// File name passed to thrownMessage with every expected UdpClient failure. The TcpClient case in
// the last test passes "TcpClient.cpp" instead, so it is the name of the file the exception is
// expected to come from.
const std::string source = "UdpClient.cpp";
// A zero flag value: no socket option is set and nothing is bound. The "none" row of the flags
// table expects broadcast 0, reuse 0 and local port 0 for it.
const UdpClientSocketFlags noFlags = UdpClientSocketFlags(0);

// The getsockopt result is not checked. If the call leaves value untouched, -1 comes back, and
// none of the tests expects -1.
int intOption(int fd, int option)
{
    int value = -1;
    socklen_t size = sizeof(value);
    ::getsockopt(fd, SOL_SOCKET, option, &value, &size);
    return value;
}

/// A bound receiving client on a loopback address and a sending client aimed at it.
struct Pair {
    // Members are initialised in declaration order: receiver, then port, then sender. The receiver
    // binds with local port "0", so the system picks a free port, and port reads that port before
    // the sender is built to aim at it. Reordering the fields would build the sender with an empty
    // port. The receiver's own destination port is never sent to.
    explicit Pair(const std::string &host = "127.0.0.1")
        : receiver(host, "9", 1000, UCSF_BIND, "0"),
          port(std::to_string(boundPort(receiver.getSocket()))),
          sender(host, port, 1000, noFlags, "")
    {
    }
    void send(const std::string &datagram)
    {
        // A failed ASSERT here leaves only this helper. The calling test carries on, with the
        // failure recorded.
        ASSERT_EQ(sender.sendData(datagram.data(), int(datagram.size())), int(datagram.size()));
    }
    /// A datagram straight from a plain socket (also an empty one, which the client cannot send).
    void sendRaw(const std::string &datagram)
    {
        // Bypasses sendData and calls sendto on the sender's descriptor. The target is the
        // receiver's bound address and port, so a zero-length datagram can reach the receiver.
        const sockaddr_storage to = socketAddress(localAddress(receiver.getSocket()).address,
                                                  boundPort(receiver.getSocket()));
        ASSERT_EQ(::sendto(sender.getSocket(), datagram.data(), datagram.size(), 0,
                           reinterpret_cast<const sockaddr *>(&to), socketAddressLength(to)),
                  ssize_t(datagram.size()));
    }
    // Reads up to length bytes and keeps the count the client reports. A timeout with nothing
    // received gives 0, and so an empty string, which is what the timeout checks below compare
    // against.
    std::string receive(int length = 1024, int timeoutMs = 1000, bool peek = false, SocketInfo *from = nullptr)
    {
        std::vector<char> buffer(static_cast<std::size_t>(length));
        const int n = receiver.receiveOrPeek(buffer.data(), length, timeoutMs, peek, from);
        return std::string(buffer.data(), static_cast<std::size_t>(n));
    }

    UdpClient receiver;
    std::string port;
    UdpClient sender;
};

} // namespace

// Each row pairs a flag set with the option values and bound address it must produce. A single
// UCSF_REUSE drives both SO_REUSEADDR and SO_REUSEPORT.
TEST(UdpClientFlags, SetEveryOptionExplicitlyAndBindWhereAsked)
{
    const struct {
        const char *name;
        UdpClientSocketFlags flags;
        int broadcast;
        int reuse;
        const char *boundAddress; // empty: not bound
    } cases[] = {
        {"none", noFlags, 0, 0, ""},
        {"reuse", UCSF_REUSE, 0, 1, ""},
        {"broadcast", UCSF_BROADCAST, 1, 0, ""},
        {"bind", UCSF_BIND, 0, 0, "127.0.0.1"},
        {"bind any", UCSF_BIND_ANY, 0, 0, "0.0.0.0"},
        {"bind and bind any: the wildcard", UCSF_BIND | UCSF_BIND_ANY, 0, 0, "0.0.0.0"},
        {"discovery receiver", UCSF_REUSE | UCSF_BROADCAST | UCSF_BIND_ANY, 1, 1, "0.0.0.0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Local port "0" means that a bound socket gets a system-chosen port, so the bound rows
        // check for a port other than zero rather than a fixed one.
        const UdpClient client("127.0.0.1", "9", 100, c.flags, "0");
        const int fd = client.getSocket();
        // Every row, including "none", must leave the descriptor non-blocking.
        EXPECT_NE(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
        EXPECT_EQ(intOption(fd, SO_BROADCAST), c.broadcast);
        EXPECT_EQ(intOption(fd, SO_REUSEADDR), c.reuse);
        EXPECT_EQ(intOption(fd, SO_REUSEPORT), c.reuse);
        const SocketInfo local = localAddress(fd);
        // An empty boundAddress marks a row where the socket must stay unbound, so its local port
        // reads 0.
        if (*c.boundAddress) {
            EXPECT_EQ(local.address, c.boundAddress);
            EXPECT_NE(local.port, 0);
        } else {
            EXPECT_EQ(local.port, 0);
        }
    }
}

TEST(UdpClientFlags, DescriptionNamesBothPorts)
{
    // The description has the form UDP@host:O<destination port>/I<local port>.
    EXPECT_EQ(UdpClient("255.255.255.255", "4000", 100, noFlags, "4001").getDescription(),
              "UDP@255.255.255.255:O4000/I4001");
    // Without a local port the destination port stands in.
    EXPECT_EQ(UdpClient("127.0.0.1", "4000", 100, noFlags, "").getDescription(), "UDP@127.0.0.1:O4000/I4000");
}

// Runs once over IPv4 loopback and once over IPv6 loopback. The same exchange must work on both
// families.
TEST(UdpClientExchange, SenderIsReportedAndCanBeAnswered)
{
    for (const std::string host : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(host);
        Pair pair(host);
        // Unbound until it sends; then the system's port is the one the receiver sees.
        EXPECT_EQ(localAddress(pair.sender.getSocket()).port, 0);
        pair.send("ping");
        SocketInfo from;
        EXPECT_EQ(pair.receive(1024, 1000, false, &from), "ping");
        EXPECT_EQ(from.address, host);
        // The sender got its port implicitly at its first send, and this port is what the receiver
        // reports as the source.
        EXPECT_EQ(from.port, localAddress(pair.sender.getSocket()).port);

        // A fresh client aimed at the reported address and port must reach the original sender.
        // This shows that the reported source can be answered.
        UdpClient answer(from.address, std::to_string(from.port), 1000, noFlags, "");
        ASSERT_EQ(answer.sendData("pong", 4), 4);
        char buffer[16];
        ASSERT_EQ(pair.sender.receiveAnyData(buffer, sizeof(buffer)), 4);
        EXPECT_EQ(std::string(buffer, 4), "pong");
    }
}

// Two peeks return the same datagram, so peeking dequeues nothing. Real receives then take the
// datagrams in send order, and a 50 ms wait on the empty queue gives "".
TEST(UdpClientExchange, PeekLeavesTheDatagramQueued)
{
    Pair pair;
    pair.send("first");
    pair.send("second");
    EXPECT_EQ(pair.receive(1024, 1000, true), "first");
    EXPECT_EQ(pair.receive(1024, 1000, true), "first");
    EXPECT_EQ(pair.receive(), "first");
    EXPECT_EQ(pair.receive(), "second");
    EXPECT_EQ(pair.receive(1024, 50), "");
}

// The 100-byte datagram is read into a 64-byte buffer. The 36 bytes that do not fit are discarded,
// not left for the next read, so the next read returns "next".
TEST(UdpClientExchange, ShortBufferTruncatesOneDatagram)
{
    Pair pair;
    pair.send(std::string(64, 'x') + std::string(36, 'y'));
    pair.send("next");
    EXPECT_EQ(pair.receive(64), std::string(64, 'x'));
    EXPECT_EQ(pair.receive(), "next"); // the other 36 bytes are gone
}

// Two 3-byte datagrams and a 10-byte buffer. The elapsed time staying under 300 ms shows that
// receiveAllData returned after one datagram instead of waiting out its time-out to fill the
// buffer.
TEST(UdpClientExchange, EveryReceiveTakesOneDatagram)
{
    Pair pair;
    pair.send("abc");
    pair.send("def");
    char buffer[10];
    const Stopwatch watch;
    EXPECT_EQ(pair.receiver.receiveAllData(buffer, sizeof(buffer), 300), 3);
    EXPECT_EQ(pair.receiver.receiveAllData(buffer, sizeof(buffer)), 3);
    EXPECT_EQ(std::string(buffer, 3), "def");
    EXPECT_LT(watch.elapsedMs(), 300);
    // The queue is empty by now, so the call waits its full 200 ms and returns 0.
    EXPECT_EQ(pair.receiver.receiveAnyData(buffer, sizeof(buffer), 200), 0);
}

TEST(UdpClientExchange, EmptyDatagramsAreSkippedWithinTheTimeOut)
{
    // Peek mode must also get past queued empty datagrams; otherwise it would keep seeing the same
    // empty one at the head of the queue.
    for (const bool peek : {false, true}) {
        SCOPED_TRACE(peek ? "peek" : "receive");
        Pair pair;
        // Only empty datagrams: the wait runs out and reports nothing.
        pair.sendRaw("");
        pair.sendRaw("");
        Stopwatch watch;
        EXPECT_EQ(pair.receive(1024, 200, peek), "");
        // The lower bound of 190 ms leaves some slack on the 200 ms wait. The upper bound shows
        // the wait did not restart for each empty datagram.
        EXPECT_GE(watch.elapsedMs(), 190);
        EXPECT_LT(watch.elapsedMs(), 1000);

        // An empty datagram before a real one, which comes later in the same wait.
        pair.sendRaw("");
        // The thread captures pair by reference, so it must be joined before pair is destroyed at
        // the end of the iteration.
        std::thread later([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            pair.sendRaw("data");
        });
        watch = Stopwatch();
        EXPECT_EQ(pair.receive(1024, 1000, peek), "data");
        // At least 40 ms passed, so the receive did not stop at the empty datagram. It kept
        // waiting for "data", which was sent after 50 ms.
        EXPECT_GE(watch.elapsedMs(), 40);
        later.join();
    }
}

TEST(UdpClientExchange, SendsWholeDatagramsUpToTheIPv4Limit)
{
    Pair pair;
    // 65535 less the 8-byte UDP header and the 20-byte IPv4 header gives 65507.
    EXPECT_EQ(UdpClient::maxDatagramSize(), 65507);
    // A zero-length sendData reports 0, and the receiver then gets nothing within 50 ms.
    EXPECT_EQ(pair.sender.sendData("x", 0), 0);
    EXPECT_EQ(pair.receive(1024, 50), "");

    const std::string largest(static_cast<std::size_t>(UdpClient::maxDatagramSize()), 'L');
    pair.send(largest);
    EXPECT_EQ(pair.receive(UdpClient::maxDatagramSize()), largest);

    // One byte over the limit makes sendto fail with EMSGSIZE. The error comes back as a
    // SendException prefixed with the sender's description.
    const std::string tooLarge(largest.size() + 1, 'L');
    const std::string message = thrownMessage<common::SendException>(
        [&] { pair.sender.sendData(tooLarge.data(), int(tooLarge.size())); }, source);
    EXPECT_EQ(message, pair.sender.getDescription() + " UDP socket sendto function failed, error: " +
                           getErrnoText(EMSGSIZE));
}

TEST(UdpClientExchange, PurgeDropsQueuedDatagramsAndDumpsWhatMoved)
{
    LogCapture log;
    Pair pair;
    const std::string large(100, 'z');
    pair.send(large);
    pair.send("ab");
    // Waits until the datagrams are queued. A purge that ran before they arrived would find
    // nothing to drop.
    ASSERT_TRUE(readable(pair.receiver.getSocket(), 1000));
    pair.receiver.purge();
    EXPECT_EQ(pair.receive(1024, 50), "");

    // The sender's log lines carry the full hex dump of each datagram sent.
    EXPECT_EQ(log.after("SOCKET " + pair.sender.getDescription() + " >> "),
              (std::vector<std::string>{hexDump(large), hexDump("ab")}));
    // Each purge receive takes a whole datagram and keeps at most 64 bytes of it.
    const std::vector<std::string> kept{hexDump(large.substr(0, 64)), hexDump("ab")};
    EXPECT_EQ(log.after("SOCKET(PURG) " + pair.receiver.getDescription() + " << "), kept);
    // The plain receive lines for the receiver show the same truncated 64 bytes as the purge
    // lines.
    EXPECT_EQ(log.after("SOCKET " + pair.receiver.getDescription() + " << "), kept);
}

// OT_NONE is accepted and does nothing. The cast value 7 is outside the operation types the client
// handles and is rejected before any system call.
TEST(UdpClientShutdown, ReportsTheSystemsAnswerAndRejectsUnknownOperations)
{
    UdpClient client("127.0.0.1", "9", 100, UCSF_BIND, "0");
    EXPECT_NO_THROW(client.shutdown(common::OT_NONE));
    // An unconnected datagram socket has no connection to shut down; the system says so.
    for (const common::OperationType operation : {common::OT_READ, common::OT_WRITE, common::OT_READ_WRITE}) {
        SCOPED_TRACE(operation);
        EXPECT_EQ(thrownMessage<common::CommunicationException>([&] { client.shutdown(operation); }, source),
                  "socket shutdown failed, err: " + getErrnoText(ENOTCONN));
    }
    EXPECT_EQ(thrownMessage<common::BadParameterException>(
                  [&] { client.shutdown(static_cast<common::OperationType>(7)); }, source),
              "invalid operation type");
}

// Each rejected text must throw from the number parse. The descriptor count must be the same
// before and after, so a failed construction keeps no socket open.
TEST(UdpClientConstruction, LocalPortIsASixteenBitNumber)
{
    for (const char *port : {"abc", "70000", "65536", "12a", "0x10", " 1"}) {
        SCOPED_TRACE(port);
        const int descriptors = openDescriptorCount();
        EXPECT_THROW(UdpClient("127.0.0.1", "9", 100, UCSF_BIND_ANY, port),
                     boost::bad_lexical_cast);
        EXPECT_EQ(openDescriptorCount(), descriptors);
    }
    // A leading minus counts back from 65536.
    const UdpClient wrapped("127.0.0.1", "9", 100, UCSF_REUSE | UCSF_BIND, "-1");
    EXPECT_EQ(localAddress(wrapped.getSocket()).port, 65535);
    // A leading plus sign is accepted, and "+0" asks the system for a port like "0".
    const UdpClient plus("127.0.0.1", "9", 100, UCSF_BIND, "+0");
    EXPECT_NE(localAddress(plus.getSocket()).port, 0);
}

TEST(UdpClientConstruction, FailuresCloseWhatWasOpened)
{
    // A socket already bound to a loopback port. Binding the client's local port to the same
    // number must fail with EADDRINUSE.
    const Fd taken = boundSocket(SOCK_DGRAM, "127.0.0.1");
    const std::string takenPort = std::to_string(boundPort(taken.get()));
    const struct {
        const char *name;
        std::string host;
        std::string port;
        UdpClientSocketFlags flags;
        std::string localPort;
        std::string message;
        // A suffix the message must end with. An empty string makes the EndsWith check match any
        // message.
        std::string ending;
    } cases[] = {
        {"unknown service", "127.0.0.1", "kvgui-no-such-service", noFlags, "",
         "error getaddrinfo(): " + std::to_string(EAI_SERVICE) + ": [",
         std::string(" for host 127.0.0.1 port kvgui-no-such-service: ") + ::gai_strerror(EAI_SERVICE)},
        {"broadcast needs IPv4", "::1", "9", UCSF_BROADCAST, "", "Unable to find applicable address info", ""},
        {"port in use", "127.0.0.1", "9", UCSF_BIND, takenPort,
         "Unable to bind to the socket address " + getErrnoText(EADDRINUSE), ""},
        {"no multicast group", "127.0.0.1", "9", UCSF_MULTICAST, "0",
         "Unable to join to multicast group " + getErrnoText(EINVAL), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const int descriptors = openDescriptorCount();
        const std::string message = thrownMessage<common::ConnectionException>(
            [&] { UdpClient(c.host, c.port, 100, c.flags, c.localPort); }, source);
        EXPECT_THAT(message, StartsWith(c.message));
        EXPECT_THAT(message, EndsWith(c.ending));
        // Each failure path must close the socket it may have opened, so the descriptor count is
        // unchanged.
        EXPECT_EQ(openDescriptorCount(), descriptors);
    }
}

// The soft limit is raised above FD_SETSIZE, and every free number below FD_SETSIZE is then
// filled. The next socket therefore gets a descriptor that select cannot watch, and both clients
// must refuse it.
TEST(SocketClients, RefuseDescriptorsThatSelectCannotWatch)
{
    rlimit limit = {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit saved = limit;
    // Without a hard limit above FD_SETSIZE, no descriptor can reach it, and the test has nothing
    // to check.
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max <= FD_SETSIZE)
        GTEST_SKIP() << "the descriptor limit keeps every socket below FD_SETSIZE";
    limit.rlim_cur = FD_SETSIZE + 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);

    // The listener is made before the filling, so its own descriptor stays below FD_SETSIZE and it
    // can still accept the TcpClient.
    TcpListener listener;
    std::vector<Fd> filler;
    // The loop ends either when dup fails at the limit or at the first descriptor at or above
    // FD_SETSIZE. That descriptor is closed again, which leaves FD_SETSIZE as the next free
    // number.
    for (int fd; (fd = ::dup(0)) >= 0;) {
        if (fd >= FD_SETSIZE) {
            ::close(fd);
            break;
        }
        filler.emplace_back(fd);
    }

    EXPECT_EQ(thrownMessage<common::ConnectionException>(
                  [&] { UdpClient("127.0.0.1", "9", 100, noFlags, ""); }, source),
              "Unable to create socket: " + getErrnoText(EMFILE));
    EXPECT_EQ(thrownMessage<common::ConnectionException>(
                  [&] { common::network::TcpClient("127.0.0.1", listener.port(), 100); }, "TcpClient.cpp"),
              "socekt open error");

    // The filler descriptors are closed first, so the saved limit is restored with only the test's
    // own descriptors open.
    filler.clear();
    ::setrlimit(RLIMIT_NOFILE, &saved);
}
