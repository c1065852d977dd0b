// The TCP client against loopback peers made by the test itself.
#include "common/network/SentBytesMask.h"
#include "common/network/TcpClient.h"

#include "NetTestSupport.h"
#include "common/Exception.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netdb.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

using common::network::SentBytesMask;
using common::network::TcpClient;
using namespace nettest;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// File name expected in the location prefix of exceptions thrown by the client; the send failure
// test checks for it followed by a colon.
const std::string source = "TcpClient.cpp";

class TcpClientTest : public ::testing::Test {
protected:
    // Every test here needs the fixture's loopback listener, so a test stops at once if the
    // listener could not be set up, rather than failing later at connect.
    void SetUp() override { ASSERT_TRUE(listener.valid()); }

    // The client connects in its constructor, so the listener must already exist, and each test
    // then takes the peer end with listener.accept(); timeoutMs becomes the client's default wait.
    std::unique_ptr<TcpClient> connect(int timeoutMs = 1000)
    {
        return std::make_unique<TcpClient>("127.0.0.1", listener.port(), timeoutMs);
    }

    std::string description() const { return "127.0.0.1:" + listener.port(); }

    TcpListener listener;
};

// The letters cycle, so bytes at different offsets can be told apart: index 0 is 'a', 25 is 'z',
// 26 is 'a' again and 27 is 'b'.
std::string pattern(std::size_t size)
{
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>('a' + i % 26);
    return data;
}

/// Connects to the listener until its backlog is full, so that it answers no further
/// connection attempts; the connections made.
std::vector<Fd> fillBacklog(const TcpListener &busy)
{
    // Every descriptor is kept, including the last unanswered one, and returned; the caller holds
    // the vector for as long as the listener is to stay busy.
    std::vector<Fd> queued;
    // At most eight attempts are made, and the loop ends early at the first attempt that does not
    // complete.
    for (int i = 0; i < 8; ++i) {
        const sockaddr_storage address = socketAddress("127.0.0.1", std::stoi(busy.port()));
        // The socket is non-blocking, so connect returns at once and the poll below limits the
        // wait to 100 ms.
        Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
        ::connect(fd.get(), reinterpret_cast<const sockaddr *>(&address), socketAddressLength(address));
        pollfd entry = {fd.get(), POLLOUT, 0};
        // POLLOUT within 100 ms counts as an answered attempt; a timeout means the backlog is
        // taken to be full.
        const bool connected = ::poll(&entry, 1, 100) == 1;
        queued.push_back(std::move(fd));
        if (!connected)
            break;
    }
    return queued;
}

} // namespace

TEST(TcpClientConnect, ExchangesBytesOverIPv4AndIPv6)
{
    // Each loopback family is tried in turn. A missing IPv6 loopback is reported as a failure for
    // that host, and the loop goes on.
    for (const std::string host : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(host);
        TcpListener listener(host);
        if (!listener.valid()) {
            ADD_FAILURE() << "no loopback listener on " << host;
            continue;
        }
        TcpClient client(host, listener.port(), 1000);
        Fd peer = listener.accept();
        ASSERT_GE(peer.get(), 0);

        // The description is host and port joined by a colon, for IPv6 too, with no brackets.
        EXPECT_EQ(client.getDescription(), host + ":" + listener.port());
        // The client leaves its socket in non-blocking mode after connecting.
        EXPECT_NE(::fcntl(client.getSocket(), F_GETFL) & O_NONBLOCK, 0);

        EXPECT_EQ(client.sendData("hello", 5), 5);
        EXPECT_EQ(readBytes(peer.get(), 5), "hello");

        ASSERT_EQ(::send(peer.get(), "world", 5, 0), 5);
        char buffer[64] = {};
        // receiveAnyData returns what has arrived, here 5 bytes, not the 64 the buffer could hold.
        ASSERT_EQ(client.receiveAnyData(buffer, sizeof(buffer)), 5);
        EXPECT_EQ(std::string(buffer, 5), "world");
    }
}

TEST_F(TcpClientTest, SendsAtMostOneChunkOf2000BytesPerCall)
{
    auto client = connect();
    Fd peer = listener.accept();
    const std::string data = pattern(5000);

    // A zero length sends nothing and returns 0.
    EXPECT_EQ(client->sendData(data.data(), 0), 0);
    std::vector<int> counts;
    // The cap of 10 calls keeps the loop from running forever if sendData keeps returning 0.
    for (std::size_t sent = 0; sent < data.size() && counts.size() < 10;) {
        counts.push_back(client->sendData(data.data() + sent, static_cast<int>(data.size() - sent)));
        sent += static_cast<std::size_t>(counts.back());
    }
    // The 5000 bytes go out as 2000, 2000 and the remaining 1000, one chunk per call.
    EXPECT_EQ(counts, (std::vector<int>{2000, 2000, 1000}));
    EXPECT_EQ(readBytes(peer.get(), data.size()), data);
}

TEST_F(TcpClientTest, SilentPeerGivesNothingWithinTheTimeOut)
{
    // The default time-out and a given one each bound the wait.
    auto client = connect(200);
    // The peer is accepted but never writes.
    Fd peer = listener.accept();
    char buffer[16];
    // Each case is one way of calling a receive; all of them must return 0 after about 200 ms.
    const struct {
        const char *form;
        std::function<int()> receive;
    } cases[] = {
        {"default time-out", [&] { return client->receiveAnyData(buffer, sizeof(buffer)); }},
        {"given time-out", [&] { return client->receiveAnyData(buffer, sizeof(buffer), 200); }},
        {"all data, default time-out", [&] { return client->receiveAllData(buffer, sizeof(buffer)); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.form);
        const Stopwatch watch;
        EXPECT_EQ(c.receive(), 0);
        // The bound of 190 rather than 200 allows for timer granularity; the upper bound of 1000
        // shows the wait did not run on.
        EXPECT_GE(watch.elapsedMs(), 190);
        EXPECT_LT(watch.elapsedMs(), 1000);
    }
}

TEST_F(TcpClientTest, ReceiveAllDataFillsTheBufferOrStopsAfterOneEmptyWait)
{
    auto client = connect();
    Fd peer = listener.accept();
    char buffer[10] = {};

    // Two pieces that fill the buffer: returned together, without waiting.
    ASSERT_EQ(::send(peer.get(), "0123", 4, 0), 4);
    // Both pieces are sent before the receive, so one call can take them together.
    ASSERT_EQ(::send(peer.get(), "456789", 6, 0), 6);
    Stopwatch watch;
    EXPECT_EQ(client->receiveAllData(buffer, sizeof(buffer), 300), 10);
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
    // The call returns under the 300 ms wait: a full buffer returns without waiting for more.
    EXPECT_LT(watch.elapsedMs(), 300);

    // Six bytes of ten: returned after one further full wait.
    ASSERT_EQ(::send(peer.get(), "abcdef", 6, 0), 6);
    watch = Stopwatch();
    // Six bytes arrive at once. The call then waits the full 150 ms for the other four, gets
    // nothing, and returns the 6 it has.
    EXPECT_EQ(client->receiveAllData(buffer, sizeof(buffer), 150), 6);
    EXPECT_EQ(std::string(buffer, 6), "abcdef");
    // The bound of 140 rather than 150 allows for timer slack.
    EXPECT_GE(watch.elapsedMs(), 140);
}

TEST_F(TcpClientTest, PurgeThrowsPendingInputAway)
{
    auto client = connect();
    Fd peer = listener.accept();
    const std::string junk = pattern(200);
    ASSERT_EQ(::send(peer.get(), junk.data(), junk.size(), 0), static_cast<ssize_t>(junk.size()));
    // Waits until the junk has reached the client, so purge has input to discard instead of racing
    // the transfer.
    ASSERT_TRUE(readable(client->getSocket(), 1000));

    client->purge();
    char buffer[16];
    // Nothing is left: a short 50 ms receive times out and returns 0.
    EXPECT_EQ(client->receiveAnyData(buffer, sizeof(buffer), 50), 0);

    // Later input is received again.
    ASSERT_EQ(::send(peer.get(), "next", 4, 0), 4);
    // The connection stays usable after a purge.
    EXPECT_EQ(client->receiveAnyData(buffer, sizeof(buffer), 1000), 4);
}

TEST_F(TcpClientTest, PeerClosingIsAReceiveErrorNotATimeOut)
{
    auto client = connect();
    // The peer end is accepted and closed at once.
    listener.accept().reset();
    char buffer[16];

    std::string reason;
    const std::string message = thrownMessage<common::ReceiveException>(
        [&] {
            // The lambda keeps the reason and then rethrows, so thrownMessage still sees the
            // exception and its message.
            try {
                client->receiveAnyData(buffer, sizeof(buffer), 1000);
            } catch (const common::ReceiveException &e) {
                reason = e.reason();
                throw;
            }
        },
        source);
    EXPECT_THAT(message, StartsWith(description() + " TcpClient::receive() errno: "));
    // A closed peer is reported as an error with this reason, not as a timeout returning 0.
    EXPECT_EQ(reason, "the peer closed the connection");

    // Purging a closed connection ends with the same failure.
    EXPECT_THROW(client->purge(50), common::ReceiveException);
}

TEST_F(TcpClientTest, TraceDumpsShowEveryByteMoved)
{
    // Capture starts before the client exists, so every trace line of the connection is recorded.
    LogCapture log;
    auto client = connect();
    Fd peer = listener.accept();

    client->sendData("ab", 2);
    ASSERT_EQ(::send(peer.get(), "cd", 2, 0), 2);
    char buffer[64];
    ASSERT_EQ(client->receiveAnyData(buffer, sizeof(buffer), 1000), 2);
    const std::string junk = pattern(150);
    ASSERT_EQ(::send(peer.get(), junk.data(), junk.size(), 0), 150);
    // Waits for the junk to arrive so that purge finds it.
    ASSERT_TRUE(readable(client->getSocket(), 1000));
    client->purge(20);

    // Sent bytes are dumped in hex after ">> ": "ab" gives "61 62 ".
    EXPECT_EQ(log.after("SOCKET " + description() + " >> "), std::vector<std::string>{"61 62 "});
    // Purging receives through the ordinary receive, so purged bytes show up as received
    // too, after the first piece.
    const std::vector<std::string> received = log.after("SOCKET " + description() + " << ");
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.front(), "63 64 ");
    std::string purged;
    // Purged bytes may come in several pieces; joined together, they must equal the whole 150-byte
    // junk in hex.
    for (const std::string &piece : log.after("SOCKET(PURG) " + description() + " << "))
        purged += piece;
    EXPECT_EQ(purged, hexDump(junk));
}

TEST_F(TcpClientTest, TraceDumpsHideTheMaskedRangesInWhateverPiecesTheyAreSent)
{
    using Ranges = std::vector<SentBytesMask::Range>;
    // Ranges are half-open [begin, end) offsets into the 4500-byte buffer. They are placed around
    // the 2000-byte chunk borders the client sends in.
    const struct {
        const char *name;
        Ranges ranges;
    } cases[] = {
        {"inside one piece", {{100, 132}}},
        {"across the end of a piece", {{1990, 2022}}},
        {"from the start of a piece", {{2000, 2032}}},
        {"over a whole piece", {{1990, 4010}}},
        {"empty", {{2000, 2000}}},
        {"several", {{0, 5}, {1999, 2001}, {4400, 4500}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        auto client = connect();
        Fd peer = listener.accept();
        const std::string text = pattern(4500);
        const std::vector<unsigned char> bytes(text.begin(), text.end());
        std::string expected;
        std::size_t copied = 0;
        // Builds the expected dump: the bytes of each range become "***", even for an empty range.
        // For "several": bytes 0..4 become "***", bytes 5..1998 stay, 1999..2000 become "***",
        // 2001..4399 stay, and 4400..4499 become "***". The substr arithmetic needs the ranges
        // sorted and disjoint.
        for (const auto &[begin, end] : c.ranges) {
            expected += text.substr(copied, begin - copied) + "***";
            copied = end;
        }
        expected += text.substr(copied);
        {
            // The mask exists only inside this block. It is built over the same bytes that are
            // then sent in the client's 2000-byte pieces, so a range may start, end or lie wholly
            // within any piece.
            const SentBytesMask mask(bytes, c.ranges);
            for (std::size_t sent = 0; sent < bytes.size();)
                sent += static_cast<std::size_t>(
                    client->sendData(bytes.data() + sent, static_cast<int>(bytes.size() - sent)));
        }
        // The peer receives the real bytes: the mask changes only the trace.
        EXPECT_EQ(readBytes(peer.get(), text.size()), text);
        std::string dumped;
        for (const std::string &piece : log.after("SOCKET " + description() + " >> "))
            dumped += piece;
        EXPECT_EQ(dumped, hexDump(expected));

        // Once the mask has ended, the same bytes are dumped as they are.
        client->sendData(bytes.data(), 10);
        // Ten bytes from offset 0, which the "several" case had masked, are now dumped in the
        // clear.
        EXPECT_EQ(log.after("SOCKET " + description() + " >> ").back(), hexDump(text.substr(0, 10)));
    }
}

TEST_F(TcpClientTest, ShutdownStopsTheDirectionsAsked)
{
    // The cases show which directions each operation stops. Only stopping the write side makes the
    // peer read an end and makes later sends fail.
    const struct {
        common::OperationType operation;
        bool peerSeesEnd;
        bool sendFails;
    } cases[] = {
        {common::OT_NONE, false, false},
        {common::OT_READ, false, false},
        {common::OT_WRITE, true, true},
        {common::OT_READ_WRITE, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.operation);
        auto client = connect();
        Fd peer = listener.accept();
        client->shutdown(c.operation);

        // An end counts only when the peer becomes readable within 100 ms and a one-byte read
        // returns nothing.
        const bool end = readable(peer.get(), 100) && readBytes(peer.get(), 1, 100).empty();
        EXPECT_EQ(end, c.peerSeesEnd);
        if (c.sendFails) {
            const std::string message =
                thrownMessage<common::SendException>([&] { client->sendData("x", 1); }, source);
            // A send after the write side is shut fails, and the message reports EPIPE.
            EXPECT_EQ(message, description() + " socket send function failed, error code: " +
                                   std::to_string(EPIPE));
        } else {
            // With the write side still open, the one byte goes out.
            EXPECT_EQ(client->sendData("x", 1), 1);
        }
    }
}

TEST_F(TcpClientTest, ShutdownRejectsAnUnknownOperation)
{
    auto client = connect();
    const std::string message = thrownMessage<common::BadParameterException>(
        [&] { client->shutdown(static_cast<common::OperationType>(4)); }, source);
    EXPECT_EQ(message, "invalid operation type");
}

TEST_F(TcpClientTest, DestructionClosesTheConnection)
{
    auto client = connect();
    Fd peer = listener.accept();
    // The number is kept so the test can check, after destruction, that it no longer names an open
    // descriptor.
    const int socket = client->getSocket();
    client.reset();

    // The peer sees the end of the stream: the socket becomes readable but has nothing to read.
    EXPECT_TRUE(readable(peer.get(), 1000));
    EXPECT_EQ(readBytes(peer.get(), 1, 100), "");
    // fcntl fails on a closed descriptor, so -1 shows the destructor closed the socket.
    EXPECT_EQ(::fcntl(socket, F_GETFD), -1);
}

TEST_F(TcpClientTest, FailedConnectionsThrowWithinTheTimeOutAndLeaveNothingOpen)
{
    // A port nobody listens on.
    std::string closedPort;
    {
        // A listener is bound and then dropped, which leaves a port that is likely free
        // afterwards, so a connect there is refused.
        TcpListener closed;
        closedPort = closed.port();
    }
    // A listener whose backlog is full answers no further connection attempts.
    TcpListener busy("127.0.0.1", 0);
    // queued must stay alive through all the cases: it holds the connections that keep the busy
    // listener's backlog full.
    const std::vector<Fd> queued = fillBacklog(busy);

    // message is the expected start of the text, ending its expected end, and atLeastMs the least
    // time the failure may take. Only the silent listener costs the full 200 ms time-out.
    const struct {
        const char *name;
        std::string port;
        std::string message;
        long long atLeastMs;
        std::string ending;
        std::string reason; ///< in plain words
    } cases[] = {
        {"refused", closedPort,
         "127.0.0.1:" + closedPort + " Socket connection problem. Select: 1, err:" + std::to_string(ECONNREFUSED), 0,
         "", "Connection refused"},
        {"silent", busy.port(),
         "127.0.0.1:" + busy.port() + " Socket connection problem. Select: 0, err:" + std::to_string(EINPROGRESS),
         190, "", "no connection within 200 ms"},
        {"unknown service", "kvgui-no-such-service", "error getaddrinfo: " + std::to_string(EAI_SERVICE) + ", err:",
         0, std::string(" for host 127.0.0.1 port kvgui-no-such-service: ") + ::gai_strerror(EAI_SERVICE),
         std::string("cannot resolve the address: ") + ::gai_strerror(EAI_SERVICE)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The count is taken before each attempt, so a failing constructor that kept its socket
        // open shows up as a changed count.
        const int descriptors = openDescriptorCount();
        const Stopwatch watch;
        std::string reason;
        const std::string message = thrownMessage<common::ConnectionException>(
            [&] {
                try {
                    // A temporary client: its constructor connects and throws, so no object is
                    // ever made.
                    TcpClient("127.0.0.1", c.port, 200);
                } catch (const common::ConnectionException &e) {
                    reason = e.reason();
                    throw;
                }
            },
            source);
        EXPECT_GE(watch.elapsedMs(), c.atLeastMs);
        EXPECT_LT(watch.elapsedMs(), 1000);
        EXPECT_THAT(message, StartsWith(c.message));
        EXPECT_THAT(message, EndsWith(c.ending));
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(openDescriptorCount(), descriptors);
    }
}

// Sends on the client's socket until the system takes no more, pausing so that what is under
// way can land at the peer; the bytes taken.
std::size_t fillBuffersBetween(TcpClient &client, const std::string &chunk)
{
    // Each round sends until the non-blocking socket refuses with EAGAIN, then sleeps 50 ms so
    // queued data can move on to the peer. The loop ends after a round that took nothing.
    std::size_t queued = 0;
    for (bool took = true; took; std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
        took = false;
        // MSG_NOSIGNAL stops a failing send from raising SIGPIPE.
        for (ssize_t n; (n = ::send(client.getSocket(), chunk.data(), chunk.size(), MSG_NOSIGNAL)) > 0;) {
            queued += static_cast<std::size_t>(n);
            took = true;
        }
        // Each round must end on a full buffer, not on some other error.
        EXPECT_EQ(errno, EAGAIN);
    }
    return queued;
}

// The system may still make room after the buffers were found full (the peer's answer to a
// window probe, for one): such an attempt shows nothing, and the test fills and tries again.
constexpr int roomAttempts = 20;

TEST_F(TcpClientTest, SendFailsWhenNoRoomAppearsWithinTheTimeOut)
{
    // The 200 ms default wait limits how long the blocked send can take.
    auto client = connect(200);
    Fd peer = listener.accept();
    const std::string chunk = pattern(2000);
    for (int attempt = 0; attempt < roomAttempts; ++attempt) {
        fillBuffersBetween(*client, chunk);
        const Stopwatch watch;
        std::string text;
        try {
            // The 2000-byte chunk does not fit. The client waits its default 200 ms for room and
            // then throws.
            client->sendData(chunk.data(), 2000);
            continue; // room appeared by itself
        } catch (const common::SendException &e) {
            text = e.what();
        }
        EXPECT_THAT(text, StartsWith("["));
        EXPECT_THAT(text, HasSubstr(source + ":"));
        // After the "[location]: " prefix, the message reports EAGAIN and a select result of 0,
        // meaning nothing became ready within the wait.
        EXPECT_THAT(text, EndsWith("]: " + description() + " socket select error. error code: " +
                                   std::to_string(EAGAIN) + ", result: 0"));
        EXPECT_GE(watch.elapsedMs(), 190);
        // 5000 ms is a loose ceiling that allows for a loaded machine.
        EXPECT_LT(watch.elapsedMs(), 5000);
        return;
    }
    // This is reached only if all 20 attempts found room.
    FAIL() << "room appeared in every one of " << roomAttempts << " attempts";
}

TEST_F(TcpClientTest, SendWaitsForRoomThenSendsTheChunk)
{
    // A default time-out that no busy machine reaches: the peer starts reading during the wait.
    auto client = connect(60000);
    Fd peer = listener.accept();
    const std::string chunk = pattern(2000);
    std::size_t queued = 0;
    for (int attempt = 0; attempt < roomAttempts; ++attempt) {
        // queued counts every byte the peer must drain before the bytes of the chunk sent below.
        queued += fillBuffersBetween(*client, chunk);
        std::atomic<bool> entered{false};
        std::atomic<bool> done{false};
        int sent = 0;
        std::string error;
        // The send runs on its own thread because it blocks until the peer reads.
        std::thread sender([&] {
            entered = true;
            try {
                sent = client->sendData(chunk.data(), 2000);
            } catch (const std::exception &e) {
                error = e.what();
            }
            done = true;
        });
        // Spins until the thread runs, then gives the send 200 ms to block.
        while (!entered)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (done) { // room appeared by itself: the chunk went out without a wait
            sender.join();
            ASSERT_EQ(error, "");
            queued += static_cast<std::size_t>(sent);
            continue;
        }

        // Still waiting: reading makes room, and the chunk goes out.
        std::string drained;
        char buffer[65536];
        // sent is read only after done is true, and the atomic store to done orders it after the
        // sender's write. The loop runs until the sender has finished and every queued and sent
        // byte has reached the peer.
        while (!done || drained.size() < queued + static_cast<std::size_t>(sent)) {
            // The 100 ms poll lets the loop check done again even when nothing arrives.
            if (!readable(peer.get(), 100))
                continue;
            const ssize_t n = ::recv(peer.get(), buffer, sizeof(buffer), 0);
            if (n <= 0) {
                ADD_FAILURE() << "the connection ended after " << drained.size() << " bytes";
                break;
            }
            drained.append(buffer, static_cast<std::size_t>(n));
        }
        sender.join();
        EXPECT_EQ(error, "");
        EXPECT_GT(sent, 0);
        // No byte was lost or doubled: the peer got exactly what the filling rounds and the chunk
        // put in.
        EXPECT_EQ(drained.size(), queued + static_cast<std::size_t>(sent));
        return;
    }
    FAIL() << "room appeared in every one of " << roomAttempts << " attempts";
}

namespace {

/// Sets the flag after a while, from a thread of its own.
class StopLater {
public:
    // The thread captures flag by reference, so the flag must outlive this object. The destructor
    // joins, so destruction waits out whatever is left of the delay.
    StopLater(std::atomic_bool &flag, int afterMs)
        : thread([&flag, afterMs] {
              std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
              flag = true;
          })
    {
    }
    ~StopLater() { thread.join(); }

private:
    std::thread thread;
};

} // namespace

// A deadline given to the client bounds its receive waits whatever time-out they were given,
// and its stop ends them at once.
TEST_F(TcpClientTest, ReceiveWaitsEndAtTheDeadlineOrAtItsStop)
{
    // deadlineMs limits the client's waits. A stopAfterMs of -1 means no stopper; otherwise stop
    // is set after that many ms, well before the deadline.
    const struct {
        const char *name;
        int deadlineMs;
        int stopAfterMs;
        long long atLeastMs;
    } cases[] = {
        {"deadline", 300, -1, 290},
        {"stop", 600000, 100, 90},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic_bool stop{false};
        // The deadline watches stop, so setting stop ends a wait before the deadline is reached.
        common::Deadline deadline(std::chrono::milliseconds(c.deadlineMs), &stop);
        // The client and receive time-outs of 600000 ms show that only the deadline or the stop
        // ends the wait.
        TcpClient client("127.0.0.1", listener.port(), 600000, &deadline);
        Fd peer = listener.accept();
        // Declared after stop, so it is destroyed, and its thread joined, before stop goes away.
        std::unique_ptr<StopLater> stopper;
        if (c.stopAfterMs >= 0)
            stopper = std::make_unique<StopLater>(stop, c.stopAfterMs);
        const Stopwatch watch;
        char byte = 0;
        // Nothing is sent, so the call returns 0 when the wait ends.
        EXPECT_EQ(client.receiveAnyData(&byte, 1, 600000), 0);
        EXPECT_GE(watch.elapsedMs(), c.atLeastMs);
        EXPECT_LT(watch.elapsedMs(), 5000);
    }
}

TEST_F(TcpClientTest, StopEndsTheConnectionAttemptAndTheSendWait)
{
    // A listener whose backlog is full answers no further connection attempts.
    TcpListener busy("127.0.0.1", 0);
    const std::vector<Fd> queued = fillBacklog(busy);
    {
        std::atomic_bool stop{false};
        common::Deadline deadline(std::chrono::minutes(10), &stop);
        // The count is taken before the attempt, to show that a stopped connection attempt leaves
        // no descriptor open.
        const int descriptors = openDescriptorCount();
        const StopLater stopper(stop, 100);
        const Stopwatch watch;
        const std::string message = thrownMessage<common::ConnectionException>(
            [&] { TcpClient("127.0.0.1", busy.port(), 600000, &deadline); }, source);
        EXPECT_LT(watch.elapsedMs(), 5000);
        // The busy listener never answers, so only the stop ends the attempt, with this message.
        EXPECT_EQ(message, "127.0.0.1:" + busy.port() + " connection attempt stopped");
        EXPECT_EQ(openDescriptorCount(), descriptors);
    }

    std::atomic_bool stop{false};
    common::Deadline deadline(std::chrono::minutes(10), &stop);
    TcpClient client("127.0.0.1", listener.port(), 600000, &deadline);
    Fd peer = listener.accept();
    const std::string chunk = pattern(2000);
    for (int attempt = 0; attempt < roomAttempts; ++attempt) {
        // A previous attempt's stopper set stop when it was destroyed at continue, so each attempt
        // starts with stop cleared.
        stop = false;
        fillBuffersBetween(client, chunk);
        // Sets stop 100 ms into the send's wait for room.
        const StopLater stopper(stop, 100);
        const Stopwatch watch;
        try {
            client.sendData(chunk.data(), 2000);
            continue; // room appeared by itself
        } catch (const common::SendException &e) {
            // The stop ends the send wait with a SendException whose message ends in "send
            // stopped".
            EXPECT_THAT(e.what(), EndsWith("]: " + description() + " send stopped"));
        }
        EXPECT_LT(watch.elapsedMs(), 5000);
        return;
    }
    FAIL() << "room appeared in every one of " << roomAttempts << " attempts";
}
