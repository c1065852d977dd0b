#include "kvprotocol/Exception.h"
#include "kvprotocol/Frame.h"
#include "kvprotocol/Transmission.h"

#include "ExceptionText.h"

#include "common/Log.h"
#include "common/network/SentBytesMask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using kvprotocol::Command;
using kvprotocol::Expression;
using kvprotocol::Message;

Bytes frameOf(const std::string &message)
{
    return kvprotocol::Frame(message, Bytes(6, 0), false).getBytes();
}

// A device that takes at most sendChunk bytes per send (0 after sendLimit bytes) and delivers
// the scripted pieces, at most as many bytes as asked for each; when the script is used up it
// reports a time-out, or throws when failAtEnd is set.
class FakeDevice : public common::ICommDev {
public:
    std::size_t sendChunk = 1000;
    std::size_t sendLimit = SIZE_MAX;
    std::deque<Bytes> pieces;
    bool failAtEnd = false;

    Bytes sent;
    std::vector<int> askedLengths;
    mutable int descriptions = 0;

    int sendData(const void *data, int length) override
    {
        const std::size_t count = std::min({static_cast<std::size_t>(length), sendChunk, sendLimit - sent.size()});
        const auto *bytes = static_cast<const unsigned char *>(data);
        sent.insert(sent.end(), bytes, bytes + count);
        return static_cast<int>(count);
    }
    int receiveAnyData(void *buffer, int length) override
    {
        askedLengths.push_back(length);
        if (pieces.empty()) {
            if (failAtEnd)
                throw common::ReceiveException("fake: peer closed");
            return 0;
        }
        Bytes &piece = pieces.front();
        const std::size_t count = std::min(piece.size(), static_cast<std::size_t>(length));
        std::memcpy(buffer, piece.data(), count);
        piece.erase(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(count));
        if (piece.empty())
            pieces.pop_front();
        return static_cast<int>(count);
    }
    int receiveAllData(void *, int) override { return 0; }
    int receiveAnyData(void *buffer, int length, int) override { return receiveAnyData(buffer, length); }
    int receiveAllData(void *, int, int) override { return 0; }
    void purge() override {}
    void purge(int) override {}
    std::string getDescription() const override
    {
        ++descriptions;
        return "fake:4000";
    }
};

// A peer that drips its reply: piece bytes every paceMs (a slow link, or a peer that stalls
// when the pieces are small), arriving within a receive's time-out or not at all. Records the
// time-out of every receive.
class DrippingDevice : public FakeDevice {
public:
    DrippingDevice(Bytes reply, int paceMs, std::size_t piece = 1)
        : reply(std::move(reply)), pace(paceMs), piece(piece)
    {
    }

    std::vector<int> askedTimeouts;

    using FakeDevice::receiveAnyData;
    int receiveAnyData(void *buffer, int length, int timeoutMs) override
    {
        askedTimeouts.push_back(timeoutMs);
        const auto now = Clock::now();
        const auto end = now + std::chrono::milliseconds(timeoutMs);
        if (next == Clock::time_point())
            next = now + pace;
        if (next > end || at == reply.size() || length < 1) {
            std::this_thread::sleep_until(end);
            return 0;
        }
        std::this_thread::sleep_until(next);
        next += pace;
        const std::size_t count = std::min({piece, reply.size() - at, static_cast<std::size_t>(length)});
        std::memcpy(buffer, reply.data() + at, count);
        at += count;
        return static_cast<int>(count);
    }

private:
    using Clock = std::chrono::steady_clock;
    Bytes reply;
    std::chrono::milliseconds pace;
    std::size_t piece;
    std::size_t at = 0;
    Clock::time_point next;
};

class Transmission : public ::testing::Test {
protected:
    void SetUp() override { common::Log::setSink(common::LogSink::None, boost::none); }
    void TearDown() override
    {
        common::Log::setCallback({});
        common::Log::setLevel(common::LogLevel::Trace);
        common::Log::setSink(common::LogSink::Console, boost::none);
    }
    void collectTrace(common::LogLevel threshold)
    {
        common::Log::setLevel(threshold);
        common::Log::setCallback([this](common::LogLevel level, const std::string &line) {
            if (level == common::LogLevel::Trace)
                lines.push_back(line);
        });
    }

    FakeDevice device;
    std::vector<std::string> lines;
};

TEST_F(Transmission, SendsTheFrameAndReadsTheReplyInPieces)
{
    // A few bytes first, then more than two receives can take at once.
    const std::string replyText = "get_resp(a=" + std::string(2 * kvprotocol::receiveChunk + 100, 'v') + ";);";
    const Bytes reply = frameOf(replyText);
    device.sendChunk = 7;
    device.pieces = {Bytes(reply.begin(), reply.begin() + 3), Bytes(reply.begin() + 3, reply.end())};

    const Message answer = kvprotocol::transmit(device, Message("get(a;);"), false);

    EXPECT_EQ(device.sent, frameOf("get(a;);"));
    EXPECT_EQ(answer.toString(), replyText);
    EXPECT_TRUE(std::all_of(device.askedLengths.begin(), device.askedLengths.end(),
                            [](int n) { return n == int(kvprotocol::receiveChunk); }));
    EXPECT_EQ(device.askedLengths.size(), 1u + (reply.size() - 3 + kvprotocol::receiveChunk - 1) / kvprotocol::receiveChunk);
}

TEST_F(Transmission, StopsSendingWhenTheDeviceTakesNothing)
{
    device.sendChunk = 4;
    device.sendLimit = 10;
    device.pieces = {frameOf("get_resp(a=1;);")};
    EXPECT_EQ(kvprotocol::transmit(device, Message("get(a;);"), false).toString(), "get_resp(a=1;);");
    const Bytes request = frameOf("get(a;);");
    EXPECT_EQ(device.sent, Bytes(request.begin(), request.begin() + 10));
}

// Replies that never complete end with the time-out error naming the bytes received.
TEST_F(Transmission, ReportsRepliesThatNeverComplete)
{
    const Bytes reply = frameOf("get_resp(a=1;);");
    Bytes doubled = reply;
    doubled.insert(doubled.end(), reply.begin(), reply.end());
    struct Case {
        const char *what;
        std::deque<Bytes> pieces;
        std::size_t received;
    };
    const Case cases[] = {
        {"nothing", {}, 0},
        {"truncated", {Bytes(reply.begin(), reply.begin() + 20)}, 20},
        {"extra bytes", {doubled}, doubled.size()},
    };
    for (const auto &c : cases) {
        device.pieces = c.pieces;
        EXPECT_EQ(kvtest::thrownMessage<common::CommunicationException>(
                      [&] { kvprotocol::transmit(device, Message("get(a;);"), false); }),
                  "fake:4000: Receiving data error from remote kv-server. total received: " +
                      std::to_string(c.received))
            << c.what;
    }
}

TEST_F(Transmission, PassesFrameAndDeviceErrorsThrough)
{
    Bytes badCrc = frameOf("get_resp(a=1;);");
    badCrc[12] ^= 0x20;
    device.pieces = {badCrc};
    EXPECT_EQ(kvtest::thrownMessage<kvprotocol::KvFrameCorruptedException>(
                  [&] { kvprotocol::transmit(device, Message("get(a;);"), false); }),
              "crc error");

    device.pieces = {Bytes(5, 0xA1)};
    device.failAtEnd = true;
    EXPECT_THROW(kvprotocol::transmit(device, Message("get(a;);"), false), common::ReceiveException);
}

// Within a plain deadline the exchange ends when it has passed; within an exchange's it ends
// when it stalls, and a reply that keeps coming is read however long it takes; a stop ends
// either at once.
TEST_F(Transmission, DeadlinesBoundStallsAndStopsNotTransfers)
{
    using std::chrono::milliseconds;
    const Bytes reply = frameOf("get_resp(a=1;);"); // 30 bytes
    const std::string longValue(3000, 'x');
    const Bytes longReply = frameOf("get_resp(a=" + longValue + ";);");
    const Bytes longerReply = frameOf("get_resp(a=" + std::string(30000, 'x') + ";);");
    struct Case {
        const char *what;
        const Bytes &reply;
        std::size_t piece;
        int paceMs;
        bool exchange; ///< Deadline::forExchange(time), else a plain Deadline(time)
        milliseconds time;
        int stopAfterMs; ///< -1: no stop flag
        const char *error; ///< nullptr: the reply arrives
        const char *reason; ///< in plain words, with error
        milliseconds atMost;
    };
    const Case cases[] = {
        {"reply within the deadline", reply, 1, 1, false, milliseconds(20000), -1, nullptr, nullptr, milliseconds(20000)},
        {"reply within the deadline, stoppable", reply, 1, 1, false, milliseconds(20000), 60000, nullptr, nullptr,
         milliseconds(20000)},
        {"dripping reply, plain deadline", reply, 1, 200, false, milliseconds(600),
         -1, "exchange with remote kv-server not finished within 600 ms", "no whole reply within 600 ms",
         milliseconds(3000)},
        // 300 bytes every 100 ms: more than three windows of 300 ms.
        {"steady reply over three windows", longReply, 300, 100, true, milliseconds(300), 60000, nullptr, nullptr,
         milliseconds(20000)},
        // 2 bytes a second: it fails one window after it began, well within two.
        {"2 B/s drip", reply, 1, 500, true, milliseconds(1000), -1,
         "exchange with remote kv-server stalled: fewer than 256 bytes in 1000 ms",
         "the reply stalled: fewer than 256 bytes in 1000 ms", milliseconds(2000)},
        {"silent peer", reply, 1, 60000, true, milliseconds(500), -1,
         "exchange with remote kv-server stalled: fewer than 256 bytes in 500 ms", "no answer within 500 ms",
         milliseconds(3000)},
        {"stopped steady reply", longerReply, 300, 100, true, milliseconds(1000), 300,
         "exchange with remote kv-server stopped", "stopped", milliseconds(3000)},
        {"stopped drip", reply, 1, 500, true, milliseconds(60000), 100, "exchange with remote kv-server stopped",
         "stopped", milliseconds(3000)},
        {"stopped before sending", reply, 1, 1, false, milliseconds(60000), 0, "exchange with remote kv-server stopped",
         "stopped", milliseconds(3000)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DrippingDevice dripping(c.reply, c.paceMs, c.piece);
        std::atomic_bool stop{c.stopAfterMs == 0};
        const std::atomic_bool *const stopFlag = c.stopAfterMs < 0 ? nullptr : &stop;
        common::Deadline deadline =
            c.exchange ? common::Deadline::forExchange(c.time, stopFlag) : common::Deadline(c.time, stopFlag);
        std::thread stopper([&] {
            if (c.stopAfterMs > 0 && c.error != nullptr) {
                std::this_thread::sleep_for(milliseconds(c.stopAfterMs));
                stop = true;
            }
        });
        const auto start = std::chrono::steady_clock::now();
        std::string error;
        std::string reason;
        try {
            const Message message = kvprotocol::transmit(dripping, Message("get(a;);"), deadline);
            EXPECT_EQ(message.toString().size(), c.reply.size() - 15);
        } catch (const common::CommunicationException &e) {
            error = kvtest::messageOf(e);
            reason = e.reason();
        }
        const auto elapsed = std::chrono::steady_clock::now() - start;
        stopper.join();
        EXPECT_LT(elapsed, c.atMost);
        if (c.error == nullptr) {
            EXPECT_EQ(error, "");
            continue;
        }
        EXPECT_EQ(error.rfind(std::string("fake:4000: ") + c.error + ". total received: ", 0), 0u) << error;
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(dripping.sent.empty(), c.stopAfterMs == 0);
        // A stoppable exchange never waits long for one receive.
        if (c.stopAfterMs >= 0) {
            for (const int timeout : dripping.askedTimeouts)
                EXPECT_LE(timeout, int(common::Deadline::stopCheckInterval.count()));
        }
    }
}

// A request sent whole is a step of the exchange: the answer gets a window of its own, however
// long the peer took to take the request.
TEST_F(Transmission, TheAnswerGetsAWindowOfItsOwnOnceTheRequestIsSent)
{
    using std::chrono::milliseconds;
    static constexpr int windowMs = 3000;
    static constexpr int stepMs = 1800;
    // Takes the request only stepMs after it is offered, and answers stepMs after that.
    class SlowToTake : public DrippingDevice {
    public:
        using DrippingDevice::DrippingDevice;
        int sendData(const void *data, int length) override
        {
            if (sent.empty())
                std::this_thread::sleep_for(milliseconds(stepMs));
            return FakeDevice::sendData(data, length);
        }
    };
    const Bytes reply = frameOf("get_resp(a=1;);");
    SlowToTake device(reply, stepMs, reply.size());
    common::Deadline deadline = common::Deadline::forExchange(milliseconds(windowMs));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(kvprotocol::transmit(device, Message("get(a;);"), deadline).toString(), "get_resp(a=1;);");
    EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(2 * stepMs));
}

TEST_F(Transmission, CommandsGoOutAsOneMessageAndComeBackParsed)
{
    device.pieces = {frameOf("credentials_resp(salt=s\\;1;);get_resp(a=1;);")};
    std::vector<Command> reply{Command("stale()")};
    kvprotocol::transmitCommands(device,
                                 {Command({Expression("username", std::string("u"))}, "credentials"),
                                  Command({Expression("a", boost::none)}, "get")},
                                 reply);
    EXPECT_EQ(device.sent, frameOf("credentials(username=u;);get(a;);"));
    ASSERT_EQ(reply.size(), 2u);
    EXPECT_EQ(reply[0].name(), "credentials_resp");
    EXPECT_EQ(reply[1].name(), "get_resp");

    device.pieces = {frameOf("get_resp(a=1;) x")};
    EXPECT_THROW(kvprotocol::transmitCommands(device, {Command("get(a;)")}, reply),
                 kvprotocol::KvMessageCorruptedException);
}

TEST_F(Transmission, TracesBothDirectionsWithoutThePassword)
{
    collectTrace(common::LogLevel::Trace);
    device.pieces = {frameOf("credentials_resp(salt=abc;);get_resp(a=1;);")};
    const std::string answer = "0123456789abcdef0123456789abcdef";
    kvprotocol::transmit(
        device, Message({Command({Expression("username", std::string("u")), Expression("password", answer)}, "credentials"),
                         Command("get(a;)")}),
        false);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("fake:4000 >> credentials(username=u;password=***;);get(a;);"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("fake:4000 << credentials_resp(salt=abc;);get_resp(a=1;);"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[0].find(answer), std::string::npos);
}

// What a socket client's dump shows of each piece sent: SentBytesMask's view of it.
class DumpingDevice : public FakeDevice {
public:
    Bytes dumped;
    int sendData(const void *data, int length) override
    {
        const int count = FakeDevice::sendData(data, length);
        const auto *bytes = static_cast<const unsigned char *>(data);
        const auto shown = common::network::SentBytesMask::shown(data, static_cast<std::size_t>(count));
        if (shown)
            dumped.insert(dumped.end(), shown->begin(), shown->end());
        else
            dumped.insert(dumped.end(), bytes, bytes + count);
        return count;
    }
};

// The dump of a frame that carries a password hides, with the password, the frame's length and
// its CRC (computed over the real password: with the salt of the same log it would check
// guesses); other frames are dumped whole. Pieces of any size give the same dump.
TEST_F(Transmission, DumpsOfAFrameWithAPasswordHideItsLengthAndCrc)
{
    const std::string answer = "0123456789abcdef0123456789abcdef";
    const Message withPassword({Command({Expression("username", std::string("u")), Expression("password", answer)},
                                        "credentials"),
                                Command("get(a;)")});
    const Bytes frame = frameOf(withPassword.toString());
    const auto text = [](const std::string &s) { return Bytes(s.begin(), s.end()); };
    Bytes expected(frame.begin(), frame.begin() + 7);
    for (const Bytes &part : {text("***"), Bytes{frame[11]}, text("credentials(username=u;password=***;);get(a;);"),
                              text("***"), Bytes{frame.back()}})
        expected.insert(expected.end(), part.begin(), part.end());
    for (const std::size_t chunk : {std::size_t(1), std::size_t(5), std::size_t(1000)}) {
        SCOPED_TRACE(chunk);
        DumpingDevice dumping;
        dumping.sendChunk = chunk;
        dumping.pieces = {frameOf("credentials_resp(salt=abc;);get_resp(a=1;);")};
        kvprotocol::transmit(dumping, withPassword, false);
        EXPECT_EQ(dumping.sent, frame);
        EXPECT_EQ(dumping.dumped, expected);
    }

    DumpingDevice plain;
    plain.pieces = {frameOf("get_resp(a=1;);")};
    kvprotocol::transmit(plain, Message("credentials(username=u;);get(a;);"), false);
    EXPECT_EQ(plain.dumped, frameOf("credentials(username=u;);get(a;);"));
}

TEST_F(Transmission, ComposesNoTraceAboveTheTraceLevel)
{
    collectTrace(common::LogLevel::Debug);
    device.pieces = {frameOf("get_resp(a=1;);")};
    kvprotocol::transmit(device, Message("get(a;);"), false);
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(device.descriptions, 0);
}

} // namespace
