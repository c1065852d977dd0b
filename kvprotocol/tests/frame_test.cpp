/*
 * Checks crc16Modbus and Frame, which either builds the bytes of one message or collects received
 * bytes until they make one whole frame. The golden frame shows the layout: start byte 0xA1, six
 * MAC bytes, a four-byte big-endian length, a flag byte, the message, two CRC bytes and stop byte
 * 0xB1, which is fifteen bytes of overhead. Receiving goes through onReceived, which reports
 * completion, and then getMessage. The tests cover every split of the input, corrupt and oversized
 * input, extra bytes, calls after completion and moving a frame.
 */
#include "kvprotocol/Exception.h"
#include "kvprotocol/Frame.h"

#include "ExceptionText.h"

#include <gtest/gtest.h>

#include <boost/crc.hpp>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using kvprotocol::Frame;
using Bytes = std::vector<unsigned char>;

const Bytes zeroMac(6, 0);

// The frame of get(a;); with a zero MAC and the flag clear, computed by hand.
const Bytes goldenGet = {0xA1, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00,
                         0x67, 0x65, 0x74, 0x28, 0x61, 0x3B, 0x29, 0x3B, 0x03, 0x68, 0xB1};

// Two frames arriving in one piece.
const Bytes twoGets = [] {
    // The bytes are built once by an immediately called lambda, so twoGets can stay const.
    Bytes bytes = goldenGet;
    bytes.insert(bytes.end(), goldenGet.begin(), goldenGet.end());
    return bytes;
}();

bool feed(Frame &frame, const Bytes &bytes)
{
    // onReceived takes an int count, so the size is narrowed here; every test input stays far
    // below INT_MAX.
    return frame.onReceived(bytes.data(), static_cast<int>(bytes.size()));
}

TEST(Crc16Modbus, PublishedCheckValue)
{
    // This is the standard check input. An empty range returns the initial value 0xFFFF untouched,
    // which is why a frame with no message bytes carries FF FF.
    const std::string check = "123456789";
    EXPECT_EQ(kvprotocol::crc16Modbus(reinterpret_cast<const unsigned char *>(check.data()), check.size()),
              0x4B37);
    EXPECT_EQ(kvprotocol::crc16Modbus(nullptr, 0), 0xFFFF);
}

// Every length, so that the eight-byte steps and the bytes left after them all count.
TEST(Crc16Modbus, AgreesWithBoostsByteWiseCrc)
{
    // A fixed seed keeps the data the same on every run.
    std::mt19937 random(3);
    Bytes data(300);
    for (auto &byte : data)
        byte = static_cast<unsigned char>(random());
    for (std::size_t size = 0; size <= data.size(); ++size) {
        // The byte-wise reference uses width 16, polynomial 0x8005, initial value 0xFFFF, no final
        // XOR, and reflected input and output.
        boost::crc_optimal<16, 0x8005, 0xFFFF, 0, true, true> reference;
        reference.process_bytes(data.data(), size);
        ASSERT_EQ(kvprotocol::crc16Modbus(data.data(), size), reference.checksum()) << size << " bytes";
    }
}

TEST(Frame, BuildsGoldenBytes)
{
    EXPECT_EQ(Frame("get(a;);", zeroMac, false).getBytes(), goldenGet);

    // MAC, flag and a length above 255 land where they belong; the CRC covers the message only.
    std::string message;
    for (int i = 0; i < 258; ++i)
        message += static_cast<char>((i * 7 + 3) & 0xff);
    // 258 = 0x102 needs two length bytes, and (i * 7 + 3) & 0xff spreads the message over many
    // byte values, including those above 0x7F. The set flag shows as 0x01 right after the length.
    const Bytes bytes = Frame(message, {1, 2, 3, 4, 5, 6}, true).getBytes();
    ASSERT_EQ(bytes.size(), 258u + 15u);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 12), (Bytes{0xA1, 1, 2, 3, 4, 5, 6, 0x00, 0x00, 0x01, 0x02, 0x01}));
    EXPECT_EQ(std::string(bytes.begin() + 12, bytes.end() - 3), message);
    EXPECT_EQ(Bytes(bytes.end() - 3, bytes.end()), (Bytes{0x87, 0x9F, 0xB1}));
}

TEST(Frame, RefusesBadArguments)
{
    struct Case {
        Bytes mac;
        std::string message;
        std::string error;
    };
    // The MAC size is checked before the message, so a five-byte MAC with an empty message reports
    // the MAC. The last case is one byte over maxMessageLength.
    const Case cases[] = {
        {Bytes(5, 0), "", "wrong MAC size"},
        {Bytes(7, 0), "get(a;);", "wrong MAC size"},
        {zeroMac, "", "message can not be empty"},
        {zeroMac, std::string(Frame::maxMessageLength + 1, 'x'), "message too long: 67108865 bytes, the limit is 67108864"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(kvtest::thrownMessage<common::BadParameterException>([&] { Frame(c.message, c.mac, false); }),
                  c.error);
}

TEST(Frame, ReassemblesAcrossAnySplit)
{
    Frame byteWise;
    // Fed one byte at a time, onReceived returns true only for the final stop byte.
    for (std::size_t i = 0; i < goldenGet.size(); ++i)
        EXPECT_EQ(byteWise.onReceived(&goldenGet[i], 1), i + 1 == goldenGet.size()) << "byte " << i;
    EXPECT_EQ(byteWise.getMessage().toString(), "get(a;);");

    const std::string message(5000, 'm');
    const Bytes bytes = Frame(message, zeroMac, false).getBytes();
    std::mt19937 random(7);
    // Pieces are 0 to 699 bytes long, and a piece of 0 adds nothing and returns false. The ASSERT
    // before each call catches a frame that completes before its last byte.
    for (int round = 0; round < 50; ++round) {
        Frame frame;
        std::size_t at = 0;
        bool complete = false;
        while (at < bytes.size()) {
            const std::size_t piece = std::min<std::size_t>(random() % 700, bytes.size() - at);
            ASSERT_FALSE(complete);
            complete = frame.onReceived(bytes.data() + at, static_cast<int>(piece));
            at += piece;
        }
        ASSERT_TRUE(complete);
        EXPECT_EQ(frame.getMessage().toString(), message);
        // A received frame hands back exactly the bytes it took in.
        EXPECT_EQ(frame.getBytes(), bytes);
    }
}

// What a receiving frame does with bytes that are not one whole, valid frame.
TEST(Frame, RefusesCorruptBytes)
{
    const auto changed = [](std::size_t offset, unsigned char value) {
        Bytes bytes = goldenGet;
        bytes[offset] = value;
        return bytes;
    };
    // The two CRC bytes differ, so swapping them changes the value, and only the CRC check can
    // catch it.
    Bytes swappedCrc = goldenGet;
    std::swap(swappedCrc[20], swappedCrc[21]);
    // These eleven bytes end with the length field, so the limit is applied before any message
    // byte arrives.
    Bytes hugeLength = {0xA1, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};

    struct Case {
        const char *what;
        Bytes bytes;
        std::string error;
    };
    // A wrong start byte is refused on the first byte. The stop byte is checked before the CRC, so
    // a frame with both wrong reports the stop byte.
    const Case cases[] = {
        {"wrong start byte, whole frame", changed(0, 0xA0), "start/stop byte error"},
        {"wrong start byte, refused at once", {0xA0}, "start/stop byte error"},
        {"wrong stop byte", changed(22, 0xB0), "start/stop byte error"},
        {"wrong stop byte wins over a wrong CRC", [&] { Bytes b = swappedCrc; b[22] = 0; return b; }(),
         "start/stop byte error"},
        {"swapped CRC bytes", swappedCrc, "crc error"},
        {"changed message byte", changed(12, 'G'), "crc error"},
        {"length over the limit, refused before the message", hugeLength,
         "frame corrupted, length: 4294967295 exceeds the limit of 67108864"},
        {"length just over the limit", {0xA1, 0, 0, 0, 0, 0, 0, 0x04, 0x00, 0x00, 0x01},
         "frame corrupted, length: 67108865 exceeds the limit of 67108864"},
    };
    for (const auto &c : cases) {
        Frame frame;
        EXPECT_EQ(kvtest::thrownMessage<kvprotocol::KvFrameCorruptedException>([&] { feed(frame, c.bytes); }),
                  c.error)
            << c.what;
        // Even a refused frame keeps the bytes it received, and getMessage then refuses with their
        // count.
        EXPECT_EQ(frame.getBytes(), c.bytes) << c.what;
        EXPECT_EQ(kvtest::thrownMessage<kvprotocol::KvFrameCorruptedException>([&] { frame.getMessage(); }),
                  "frame corrupted, size: " + std::to_string(c.bytes.size()))
            << c.what;
    }
}

TEST(Frame, NeverCompletesWithMissingOrExtraBytes)
{
    Frame doubled;
    // Two frames in one call never complete. The surplus stays, and more bytes only add to it: 3 ×
    // 23 = 69 in all.
    EXPECT_FALSE(feed(doubled, twoGets));
    EXPECT_FALSE(feed(doubled, goldenGet));
    EXPECT_EQ(doubled.getBytes().size(), 3 * goldenGet.size());

    Frame truncated;
    // Twenty bytes stop right before the CRC, so the frame waits and getMessage reports the
    // partial size.
    EXPECT_FALSE(feed(truncated, Bytes(goldenGet.begin(), goldenGet.begin() + 20)));
    EXPECT_EQ(kvtest::thrownMessage<kvprotocol::KvFrameCorruptedException>([&] { truncated.getMessage(); }),
              "frame corrupted, size: 20");
}

// However long the peer goes on sending, a frame holds no more than the longest valid frame.
TEST(Frame, HoldsNoMoreThanTheLongestFrame)
{
    Frame frame;
    ASSERT_FALSE(feed(frame, twoGets));
    // The flood tops the held bytes up to maxMessageLength + overhead = 67108879, which is still
    // accepted; one more byte is refused.
    const Bytes flood(Frame::maxMessageLength + Frame::overhead - twoGets.size(), 0);
    ASSERT_FALSE(feed(frame, flood));
    EXPECT_EQ(kvtest::thrownMessage<kvprotocol::KvFrameCorruptedException>([&] { feed(frame, {0x00}); }),
              "frame corrupted, size: 67108880 exceeds the limit of 67108879");
}

TEST(Frame, EmptyMessageCompletesButHasNoMessage)
{
    Frame frame;
    // Length 0, CRC 0xFFFF of no bytes and the stop byte make a complete frame, but getMessage
    // refuses the empty message.
    EXPECT_TRUE(feed(frame, {0xA1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xB1}));
    EXPECT_EQ(kvtest::thrownMessage<common::BadParameterException>([&] { frame.getMessage(); }),
              "passed empty message");
}

TEST(Frame, RefusesBadCalls)
{
    Frame built("get(a;);", zeroMac, false);
    Frame received;
    ASSERT_TRUE(feed(received, goldenGet));
    // Once a frame is complete, whether built or received, any further bytes are refused.
    for (Frame *complete : {&built, &received})
        EXPECT_EQ(kvtest::thrownMessage<kvprotocol::KvFrameCorruptedException>([&] { feed(*complete, {0xA1}); }),
                  "frame is not created");

    Frame empty;
    const unsigned char byte = 0xA1;
    // A null pointer is refused even with a zero count, and a negative count is refused too. A
    // zero count with a real pointer returns false and stores nothing.
    const std::function<void()> calls[] = {
        [&] { empty.onReceived(nullptr, 1); },
        [&] { empty.onReceived(nullptr, 0); },
        [&] { empty.onReceived(&byte, -1); },
    };
    for (const auto &call : calls)
        EXPECT_EQ(kvtest::thrownMessage<common::BadParameterException>(call), "received nothing");
    EXPECT_FALSE(empty.onReceived(&byte, 0));
    EXPECT_TRUE(empty.getBytes().empty());
}

TEST(Frame, MovedFrameKeepsItsState)
{
    Frame received;
    ASSERT_TRUE(feed(received, goldenGet));
    Frame target;
    // Move assignment carries the completed state, so the target can still give its message.
    target = std::move(received);
    EXPECT_EQ(target.getMessage().toString(), "get(a;);");
}

} // namespace
