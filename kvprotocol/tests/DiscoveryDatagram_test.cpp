// Discovery datagrams: framing, checking and parsing. The golden byte arrays below were
// written from the wire layout by hand-made tooling, not by this library.
#include "kvprotocol/discovery/Datagram.h"
#include "kvprotocol/discovery/DiscoveryInfo.h"

#include <gtest/gtest.h>

#include <boost/endian/conversion.hpp>

#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using namespace kvprotocol::v2;

namespace {

using Bytes = std::vector<std::uint8_t>;

// --- element builders: the wire layout written out by hand ------------------------------

Bytes element(std::uint16_t tag, const Bytes &value, std::uint32_t length)
{
    // Writes the 6-byte element head, a big-endian 16-bit tag and a big-endian 32-bit length, then
    // the value; this overload takes the length as given so tests can state one that disagrees
    // with the value.
    Bytes out(6);
    boost::endian::store_big_u16(out.data(), tag);
    boost::endian::store_big_u32(out.data() + 2, length);
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

Bytes element(std::uint16_t tag, const Bytes &value)
{
    // The length counts the head: a 2-byte value gives 8.
    return element(tag, value, static_cast<std::uint32_t>(value.size() + 6));
}

Bytes raw(const std::string &text)
{
    // Copies the characters without a terminating NUL, for values meant to fail the NUL check or
    // for raw garbage.
    return Bytes(text.begin(), text.end());
}

Bytes text(std::uint16_t tag, const std::string &value)
{
    // Text values end in a NUL that the length includes: "abc" gives a 4-byte value and length 10.
    Bytes bytes = raw(value);
    bytes.push_back(0);
    return element(tag, bytes);
}

Bytes number(std::uint16_t tag, std::uint16_t value)
{
    // Two big-endian bytes: 80 becomes 0x00 0x50, length 8.
    return element(tag, {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
}

Bytes container(std::uint16_t tag, std::initializer_list<Bytes> children)
{
    // The value is the children back to back, so the length is 6 plus their sizes.
    Bytes value;
    for (const Bytes &child : children)
        value.insert(value.end(), child.begin(), child.end());
    return element(tag, value);
}

// --- golden datagrams --------------------------------------------------------------------

// Query for id "1@h:7", reply port 7 (the five-character id: 40 bytes).
const Bytes QUERY_SHORT_ID = {
    0x5A, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x28, 0xCC, 0x00, 0x11, 0x00, 0x00, 0x00,
    0x1A, 0x00, 0x10, 0x00, 0x00, 0x00, 0x08, 0x00, 0x07, 0x00, 0x0B, 0x00, 0x00, 0x00,
    0x0C, 0x31, 0x40, 0x68, 0x3A, 0x37, 0x00, 0x33, 0x76, 0xAD, 0x4D, 0xE4};

// Query for id "4242@kvhost:5051", reply port 5051.
const Bytes QUERY_LONG_ID = {
    0x5A, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x33, 0xCC, 0x00, 0x11, 0x00, 0x00,
    0x00, 0x25, 0x00, 0x10, 0x00, 0x00, 0x00, 0x08, 0x13, 0xBB, 0x00, 0x0B, 0x00,
    0x00, 0x00, 0x17, 0x34, 0x32, 0x34, 0x32, 0x40, 0x6B, 0x76, 0x68, 0x6F, 0x73,
    0x74, 0x3A, 0x35, 0x30, 0x35, 0x31, 0x00, 0x33, 0x0A, 0x1C, 0x14, 0x3A};

// A reply (header type 3, word 2) to "1@h:7": server uid-1 / kvserver / kvmanager / 5.0.0.0;
// services kvprotocol 2 at 8080 with flag 1, an unknown element (tag 99), http at port 0,
// and version 1 at 4001.
const Bytes GOLDEN_REPLY = {
    0xA5, 0x03, 0x00, 0x02, 0x00, 0x00, 0x00, 0xC5, 0xCC, 0x00, 0x14, 0x00, 0x00, 0x00, 0xB7,
    0x00, 0x0B, 0x00, 0x00, 0x00, 0x0C, 0x31, 0x40, 0x68, 0x3A, 0x37, 0x00, 0x00, 0x12, 0x00,
    0x00, 0x00, 0x3F, 0x00, 0x0B, 0x00, 0x00, 0x00, 0x0C, 0x75, 0x69, 0x64, 0x2D, 0x31, 0x00,
    0x00, 0x0C, 0x00, 0x00, 0x00, 0x0F, 0x6B, 0x76, 0x73, 0x65, 0x72, 0x76, 0x65, 0x72, 0x00,
    0x00, 0x0D, 0x00, 0x00, 0x00, 0x10, 0x6B, 0x76, 0x6D, 0x61, 0x6E, 0x61, 0x67, 0x65, 0x72,
    0x00, 0x00, 0x0E, 0x00, 0x00, 0x00, 0x0E, 0x35, 0x2E, 0x30, 0x2E, 0x30, 0x2E, 0x30, 0x00,
    0x00, 0x13, 0x00, 0x00, 0x00, 0x2F, 0x00, 0x0D, 0x00, 0x00, 0x00, 0x11, 0x6B, 0x76, 0x70,
    0x72, 0x6F, 0x74, 0x6F, 0x63, 0x6F, 0x6C, 0x00, 0x00, 0x0E, 0x00, 0x00, 0x00, 0x08, 0x32,
    0x00, 0x00, 0x0F, 0x00, 0x00, 0x00, 0x08, 0x1F, 0x90, 0x00, 0x15, 0x00, 0x00, 0x00, 0x08,
    0x00, 0x01, 0x00, 0x63, 0x00, 0x00, 0x00, 0x08, 0x78, 0x00, 0x00, 0x13, 0x00, 0x00, 0x00,
    0x19, 0x00, 0x0F, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x0D, 0x00, 0x00, 0x00, 0x0B,
    0x68, 0x74, 0x74, 0x70, 0x00, 0x00, 0x13, 0x00, 0x00, 0x00, 0x16, 0x00, 0x0F, 0x00, 0x00,
    0x00, 0x08, 0x0F, 0xA1, 0x00, 0x0E, 0x00, 0x00, 0x00, 0x08, 0x31, 0x00, 0x33, 0x5B, 0x10,
    0x03, 0xAC};

// A reply datagram with an empty payload: the smallest valid datagram.
const Bytes EMPTY_DATAGRAM = {0xA5, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
                              0x0E, 0xCC, 0x33, 0x5C, 0xAE, 0xAC, 0x8E};

// Writes a new checksum after a deliberate change to the covered bytes.
void reseal(Bytes &d)
{
    // The checksum covers every byte but the last four and is stored there big-endian; resealing
    // makes a test's change fail only on the field it touched, not on the checksum.
    boost::endian::store_big_u32(d.data() + d.size() - 4, datagramChecksum(d.data(), d.size() - 4));
}

} // namespace

// Pins the checksum of fixed inputs; even the empty input gives a nonzero value.
TEST(DatagramChecksum, KnownValues)
{
    const struct {
        std::string input;
        std::uint32_t expected;
    } cases[] = {
        {"", 0xDEADDEAD},
        {"abc", 0x23B36ED4},
        {"123456789", 0x441C45D5},
    };
    for (const auto &c : cases)
        EXPECT_EQ(datagramChecksum(c.input.data(), c.input.size()), c.expected) << c.input;
}

TEST(QueryDatagram, BuiltInPlaceMatchesGoldenBytes)
{
    const struct {
        std::string id;
        std::uint16_t replyPort;
        const Bytes &golden;
    } cases[] = {
        {"1@h:7", 7, QUERY_SHORT_ID},
        {"4242@kvhost:5051", 5051, QUERY_LONG_ID},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        // Frame plus query payload: 14 + (id + 21) bytes, 40 for the five-character id. The 0xEE
        // fill shows any byte left unwritten.
        Bytes buffer(c.id.size() + 35, 0xEE);
        ASSERT_TRUE(buildQueryPayload(buffer.data(), buffer.size(), c.id, c.replyPort));
        DatagramHeader header;
        // The payload already sits at the buffer's start and is also the source, so buildDatagram
        // has to move it 9 bytes on within the same buffer and still match the golden bytes.
        buildDatagram(header, buffer.data(), buffer.size(), buffer.data(),
                      queryPayloadSize(c.id.size()), DK_QUERY, 1, 0);
        ASSERT_TRUE(header.valid);
        EXPECT_EQ(buffer, c.golden);
        EXPECT_EQ(header.start, 0x5A);
        // The header describes the written datagram: total length equals the golden size and
        // checksum equals its last four bytes.
        EXPECT_EQ(header.totalLength, c.golden.size());
        EXPECT_EQ(header.checksum, boost::endian::load_big_u32(c.golden.data() + c.golden.size() - 4));
        EXPECT_EQ(header.bytes, buffer.data());

        DatagramHeader checked;
        // Checking the golden bytes reads back the word 1 and type 0 given to buildDatagram.
        ASSERT_EQ(checkDatagram(checked, c.golden.data(), c.golden.size()), DS_VALID);
        EXPECT_EQ(checked.word, 1);
        EXPECT_EQ(checked.type, 0);
    }
}

TEST(QueryDatagram, PayloadNeedsRoomForTheWholeQueryElement)
{
    const std::string id = "1@h:7";
    Bytes buffer(64, 0xEE);
    // queryPayloadSize(5) is 26, the golden bytes from offset 9 to 35; one byte less must be
    // refused, as must a null buffer.
    EXPECT_FALSE(buildQueryPayload(buffer.data(), queryPayloadSize(id.size()) - 1, id, 7));
    EXPECT_FALSE(buildQueryPayload(nullptr, buffer.size(), id, 7));
    EXPECT_TRUE(buildQueryPayload(buffer.data(), queryPayloadSize(id.size()), id, 7));
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 26),
              Bytes(QUERY_SHORT_ID.begin() + 9, QUERY_SHORT_ID.begin() + 35));
    EXPECT_EQ(buffer[26], 0xEE) << "wrote past the query element";
}

TEST(BuildDatagram, FramesAReplyFromASeparatePayload)
{
    // The golden reply without its 9-byte head and 5-byte tail is its payload.
    const Bytes payload(GOLDEN_REPLY.begin() + 9, GOLDEN_REPLY.end() - 5);
    // Three spare bytes show that a buffer larger than the datagram is accepted.
    Bytes buffer(GOLDEN_REPLY.size() + 3, 0xEE);
    DatagramHeader header;
    // Kind DK_REPLY, word 2 and type 3 reproduce the golden header.
    buildDatagram(header, buffer.data(), buffer.size(), payload.data(), payload.size(), DK_REPLY,
                  2, 3);
    ASSERT_TRUE(header.valid);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + GOLDEN_REPLY.size()), GOLDEN_REPLY);
    EXPECT_EQ(header.payloadSize(), payload.size());
    EXPECT_EQ(header.payload(), buffer.data() + 9);
}

TEST(BuildDatagram, TooSmallBufferWritesNothing)
{
    const Bytes payload = {1, 2, 3};
    // Three payload bytes need 17; 16 is one short, and 5 is below the 14-byte frame.
    const struct {
        const char *name;
        bool nullBuffer;
        std::size_t size;
    } cases[] = {
        {"one byte short", false, payload.size() + 13},
        {"smaller than the frame", false, 5},
        {"no buffer", true, 64},
    };
    for (const auto &c : cases) {
        Bytes buffer(64, 0xEE);
        DatagramHeader header;
        // Set beforehand so the check proves buildDatagram clears it on refusal.
        header.valid = true;
        buildDatagram(header, c.nullBuffer ? nullptr : buffer.data(), c.size, payload.data(),
                      payload.size(), DK_QUERY, 1, 0);
        EXPECT_FALSE(header.valid) << c.name;
        // A refused build leaves every byte of the buffer as filled.
        EXPECT_EQ(buffer, Bytes(64, 0xEE)) << c.name;
    }
}

TEST(BuildDatagram, EmptyPayloadGivesTheSmallestDatagram)
{
    Bytes buffer(14);
    DatagramHeader header;
    // A null payload of size 0 is accepted and gives the 14-byte frame alone.
    buildDatagram(header, buffer.data(), buffer.size(), nullptr, 0, DK_REPLY, 1, 0);
    ASSERT_TRUE(header.valid);
    EXPECT_EQ(buffer, EMPTY_DATAGRAM);
}

// DS_INCOMPLETE means fewer bytes than a frame or than the stated total length; a stated length
// below 14 or below the bytes present, an extra byte, a wrong start byte, header end marker or
// trailer marker, or a checksum mismatch gives DS_INVALID.
TEST(CheckDatagram, Outcomes)
{
    const struct {
        const char *name;
        std::function<void(Bytes &)> change;
        DatagramStatus expected;
    } cases[] = {
        {"unchanged", [](Bytes &) {}, DS_VALID},
        {"13 bytes of it", [](Bytes &d) { d.resize(13); }, DS_INCOMPLETE},
        {"13 zero bytes", [](Bytes &d) { d.assign(13, 0); }, DS_INCOMPLETE},
        {"nothing", [](Bytes &d) { d.clear(); }, DS_INCOMPLETE},
        {"the empty datagram", [](Bytes &d) { d = EMPTY_DATAGRAM; }, DS_VALID},
        {"last byte missing", [](Bytes &d) { d.pop_back(); }, DS_INCOMPLETE},
        {"total length one more", [](Bytes &d) { boost::endian::store_big_u32(d.data() + 4, d.size() + 1); }, DS_INCOMPLETE},
        {"total length one less", [](Bytes &d) { boost::endian::store_big_u32(d.data() + 4, d.size() - 1); }, DS_INVALID},
        {"total length below 14", [](Bytes &d) { boost::endian::store_big_u32(d.data() + 4, 10); }, DS_INVALID},
        {"extra byte after it", [](Bytes &d) { d.push_back(0); }, DS_INVALID},
        {"start byte 0x00", [](Bytes &d) { d[0] = 0; reseal(d); }, DS_INVALID},
        {"query start byte", [](Bytes &d) { d[0] = 0x5A; reseal(d); }, DS_VALID},
        {"header end marker", [](Bytes &d) { d[8] = 0xCD; reseal(d); }, DS_INVALID},
        {"header type and word are not examined", [](Bytes &d) { d[1] = 0x77; d[2] = 0x12; d[3] = 0x34; reseal(d); }, DS_VALID},
        {"one flipped payload bit", [](Bytes &d) { d[40] ^= 0x04; }, DS_INVALID},
        {"trailer marker with matching checksum", [](Bytes &d) { d[d.size() - 5] = 0x34; reseal(d); }, DS_INVALID},
        {"checksum byte", [](Bytes &d) { d.back() ^= 0x80; }, DS_INVALID},
    };
    // Both start bytes pass, 0xA5 and 0x5A, and bytes 1 to 3 are not examined; the flipped payload
    // bit is left unresealed, so the checksum no longer matches.
    for (const auto &c : cases) {
        Bytes d = GOLDEN_REPLY;
        c.change(d);
        DatagramHeader header;
        EXPECT_EQ(checkDatagram(header, d.data(), d.size()), c.expected) << c.name;
        // header.valid is set exactly when the status is DS_VALID, also after a failed check.
        EXPECT_EQ(header.valid, c.expected == DS_VALID) << c.name;
    }
}

TEST(ReplyDatagram, GoldenReplyParsesFully)
{
    DatagramHeader header;
    ASSERT_EQ(checkDatagram(header, GOLDEN_REPLY.data(), GOLDEN_REPLY.size()), DS_VALID);
    EXPECT_EQ(header.start, 0xA5);
    EXPECT_EQ(header.type, 3);
    EXPECT_EQ(header.word, 2);
    // 197 is the golden array's length, as stated in its header.
    EXPECT_EQ(header.totalLength, 197u);
    EXPECT_EQ(header.checksum, 0x5B1003ACu);

    const ParsedReply reply = parseReply(header.payload(), header.payloadSize());
    ASSERT_TRUE(reply.valid);
    EXPECT_TRUE(reply.id.valid);
    EXPECT_EQ(reply.id.text, "1@h:7");
    ASSERT_TRUE(reply.server.valid);
    EXPECT_EQ(reply.server.id.text, "uid-1");
    EXPECT_EQ(reply.server.name.text, "kvserver");
    EXPECT_EQ(reply.server.type.text, "kvmanager");
    EXPECT_EQ(reply.server.version.text, "5.0.0.0");
    // Three service records are counted; the tag 99 element among them is not one.
    EXPECT_EQ(reply.serviceCount, 3u);
    EXPECT_EQ(reply.firstService, GOLDEN_REPLY.data() + 9 + 6 + 12 + 63);

    const DiscoveryInfo info = makeDiscoveryInfo(reply, "10.1.2.3");
    EXPECT_EQ(info.name, "kvserver");
    EXPECT_EQ(info.type, "kvmanager");
    EXPECT_EQ(info.version, "5.0.0.0");
    EXPECT_EQ(info.uid, "uid-1");
    EXPECT_EQ(info.ip, "10.1.2.3");
    ASSERT_EQ(info.services.size(), 2u) << "the service at port 0 is left out";
    EXPECT_EQ(info.services[0].tcpPort, "8080");
    EXPECT_EQ(info.services[0].protocol, "kvprotocol");
    EXPECT_EQ(info.services[0].protocolVersion, "2");
    EXPECT_TRUE(info.services[0].serviceFlag);
    EXPECT_EQ(info.services[1].tcpPort, "4001");
    // The last service has no type element, so its protocol is empty and, with no flag element,
    // serviceFlag is false.
    EXPECT_EQ(info.services[1].protocol, "");
    EXPECT_EQ(info.services[1].protocolVersion, "1");
    EXPECT_FALSE(info.services[1].serviceFlag);
}

// An element's length must cover its 6-byte head and stay within the bytes around it; text must be
// NUL-terminated and non-empty, ports and flags are refused at lengths 10 and 7, unknown tags are
// skipped, children may come in any order, and bytes after the reply element are ignored.
TEST(ParseReply, Validity)
{
    const Bytes server = container(DT_SERVER, {text(DT_NAME, "s")});
    const Bytes service = container(DT_SERVICE, {number(DT_PORT, 80)});
    // A head claiming length 0, shorter than the head itself, is refused at every level that holds
    // one.
    const Bytes zeroLength = element(DT_NAME, {}, 0);
    const struct {
        const char *name;
        Bytes payload;
        bool valid;
    } cases[] = {
        {"reply without children", element(DT_REPLY, {}), true},
        {"bytes after the reply are ignored", [] { Bytes b = element(DT_REPLY, {}); b.push_back(0xFF); return b; }(), true},
        {"shorter than an element head", {0x00, 0x14, 0x00, 0x00, 0x00}, false},
        {"no payload", {}, false},
        {"not a reply", container(DT_QUERY, {}), false},
        {"reply length below 6", element(DT_REPLY, {}, 5), false},
        {"reply longer than the payload", element(DT_REPLY, {}, 7), false},
        {"id without NUL", container(DT_REPLY, {element(DT_ID, raw("abc"))}), false},
        {"id with an empty value", container(DT_REPLY, {element(DT_ID, {})}), false},
        {"id of only a NUL", container(DT_REPLY, {text(DT_ID, "")}), true},
        {"unknown children are skipped", container(DT_REPLY, {element(999, raw("junk")), server, element(0, {})}), true},
        {"child of length 0 in the reply", container(DT_REPLY, {server, zeroLength}), false},
        {"child of length 0 in the server record", container(DT_REPLY, {container(DT_SERVER, {zeroLength})}), false},
        {"child of length 0 in a service record", container(DT_REPLY, {container(DT_SERVICE, {zeroLength})}), false},
        {"child longer than the rest of the reply", container(DT_REPLY, {element(999, raw("ab"), 9)}), false},
        {"fewer than 6 bytes left in the reply", container(DT_REPLY, {server, raw("abc")}), false},
        {"server text without NUL", container(DT_REPLY, {container(DT_SERVER, {element(DT_TYPE, raw("t"))})}), false},
        {"port of length 10", container(DT_REPLY, {container(DT_SERVICE, {element(DT_PORT, {0, 0, 0, 80})})}), false},
        {"flag of length 7", container(DT_REPLY, {container(DT_SERVICE, {element(DT_FLAG, {1})})}), false},
        {"empty service record", container(DT_REPLY, {element(DT_SERVICE, {})}), true},
        {"services in any order", container(DT_REPLY, {service, text(DT_ID, "q"), service, server}), true},
    };
    for (const auto &c : cases) {
        const ParsedReply reply = parseReply(c.payload.data(), c.payload.size());
        EXPECT_EQ(reply.valid, c.valid) << c.name;
        // A refused reply exposes no partial id, server or service count.
        if (!reply.valid) {
            EXPECT_FALSE(reply.id.valid || reply.server.valid || reply.serviceCount) << c.name;
        }
    }
}

TEST(ParseReply, CountsServicesAndReplacesRepeatedIdAndServer)
{
    const Bytes beforeServices = container(
        DT_REPLY, {text(DT_ID, "first"), container(DT_SERVER, {text(DT_NAME, "one")}), element(999, raw("x"))});
    const Bytes rest[] = {container(DT_SERVICE, {number(DT_PORT, 1)}), text(DT_ID, "second"),
                          container(DT_SERVICE, {}), container(DT_SERVER, {text(DT_TYPE, "two")})};
    // Drops the 6-byte reply head so the children can be extended and wrapped again.
    Bytes children(beforeServices.begin() + 6, beforeServices.end());
    for (const Bytes &child : rest)
        children.insert(children.end(), child.begin(), child.end());
    const Bytes payload = element(DT_REPLY, children);

    const ParsedReply reply = parseReply(payload.data(), payload.size());
    ASSERT_TRUE(reply.valid);
    // A later id or server element replaces the earlier one whole: the second server has no name,
    // so none is present.
    EXPECT_EQ(reply.id.text, "second");
    EXPECT_FALSE(reply.server.name.present);
    EXPECT_EQ(reply.server.type.text, "two");
    // Both services count, the empty one too.
    EXPECT_EQ(reply.serviceCount, 2u);
    // firstService points at the first service child, here right after the children built first;
    // firstServiceRemaining runs from there to the payload's end.
    EXPECT_EQ(reply.firstService, payload.data() + beforeServices.size());
    EXPECT_EQ(reply.firstServiceRemaining, payload.size() - beforeServices.size());
}

// The walk reads server children until all four distinct kinds have been seen, then stops; a
// repeated kind does not advance that count, so trailing garbage is reached and refused.
TEST(ParseServerRecord, ChildrenAreOptionalAndTheWalkStopsAfterAllFour)
{
    const struct {
        const char *name;
        Bytes record;
        bool valid;
    } cases[] = {
        {"only a name", container(DT_SERVER, {text(DT_NAME, "n")}), true},
        {"empty", element(DT_SERVER, {}), true},
        {"garbage after all four is not examined",
         container(DT_SERVER, {text(DT_VERSION, "v"), text(DT_ID, "i"), text(DT_TYPE, "t"), text(DT_NAME, "n"), raw("\x01\x02")}),
         true},
        {"garbage before all four have been seen",
         container(DT_SERVER, {text(DT_VERSION, "v"), text(DT_ID, "i"), text(DT_TYPE, "t"), raw("\x01\x02")}), false},
        {"a repeated child does not count twice",
         container(DT_SERVER, {text(DT_ID, "i"), text(DT_ID, "j"), text(DT_TYPE, "t"), text(DT_NAME, "n"), raw("\x01\x02")}), false},
        {"wrong tag", container(DT_SERVICE, {}), false},
        {"longer than the available bytes", element(DT_SERVER, raw("ab"), 9), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseServerRecord(c.record.data(), c.record.size()).valid, c.valid) << c.name;

    const Bytes onlyName = cases[0].record;
    const ServerRecord record = parseServerRecord(onlyName.data(), onlyName.size());
    EXPECT_TRUE(record.name.present && record.name.valid);
    EXPECT_EQ(record.name.text, "n");
    // Children not found are marked not present.
    EXPECT_FALSE(record.id.present || record.type.present || record.version.present);
}

TEST(ParseServiceRecord, ReadsAllFourChildren)
{
    // Children in mixed order with an unknown tag 7; port 65535 uses the full 16-bit range, and
    // flag 0 is still present and valid.
    const Bytes bytes = container(DT_SERVICE, {number(DT_FLAG, 0), element(7, raw("?")), text(DT_VERSION, "1.2"),
                                               number(DT_PORT, 65535), text(DT_TYPE, "kvprotocol")});
    const ServiceRecord record = parseServiceRecord(bytes.data(), bytes.size());
    ASSERT_TRUE(record.valid);
    // length is the whole record, head included, which the next test uses to step to the following
    // element.
    EXPECT_EQ(record.length, bytes.size());
    EXPECT_EQ(record.port.value, 65535);
    EXPECT_TRUE(record.flag.present && record.flag.valid);
    EXPECT_EQ(record.flag.value, 0);
    EXPECT_EQ(record.type.text, "kvprotocol");
    EXPECT_EQ(record.version.text, "1.2");
    EXPECT_FALSE(parseServiceRecord(bytes.data(), bytes.size() - 1).valid)
        << "a record longer than the available bytes";
}

TEST(NextServiceRecord, SkipsOtherElementsAndClearsThePositionAtTheEnd)
{
    const Bytes children[] = {container(DT_SERVICE, {number(DT_PORT, 1)}), text(DT_ID, "x"),
                              element(999, {}), container(DT_SERVICE, {number(DT_PORT, 2)}),
                              text(DT_NAME, "tail")};
    Bytes bytes;
    for (const Bytes &child : children)
        bytes.insert(bytes.end(), child.begin(), child.end());

    // nextServiceRecord moves position to the next service record, passing other elements and
    // lowering remaining as it goes; the caller steps over each record by its length, and at the
    // end position becomes null.
    const std::uint8_t *position = bytes.data();
    std::size_t remaining = bytes.size();
    std::vector<std::uint16_t> ports;
    for (ServiceRecord record = nextServiceRecord(position, remaining); position;
         record = nextServiceRecord(position, remaining)) {
        ASSERT_TRUE(record.valid);
        ports.push_back(record.port.value);
        position += record.length;
        remaining -= record.length;
    }
    EXPECT_EQ(ports, (std::vector<std::uint16_t>{1, 2}));
    // The trailing name element was passed over too, so nothing remains.
    EXPECT_EQ(remaining, 0u);

    // Called again at the end, it still reports an invalid record and a null position.
    const ServiceRecord none = nextServiceRecord(position, remaining);
    EXPECT_FALSE(none.valid);
    EXPECT_EQ(position, nullptr);
}

TEST(MakeDiscoveryInfo, ReportsTheApplicationWhenNoServiceRemains)
{
    // Neither service survives: one has port 0, the other no port at all.
    const Bytes payload = container(
        DT_REPLY, {container(DT_SERVICE, {number(DT_PORT, 0), text(DT_TYPE, "kvprotocol")}),
                   container(DT_SERVICE, {text(DT_TYPE, "no port")}),
                   container(DT_SERVER, {text(DT_NAME, "app")})});
    const ParsedReply reply = parseReply(payload.data(), payload.size());
    ASSERT_TRUE(reply.valid);
    const DiscoveryInfo info = makeDiscoveryInfo(reply, "::1");
    EXPECT_EQ(info.name, "app");
    // The server record has no id element, so uid is empty.
    EXPECT_EQ(info.uid, "");
    // The address text is passed through unchanged, IPv6 included.
    EXPECT_EQ(info.ip, "::1");
    EXPECT_TRUE(info.services.empty());
}

TEST(MakeQueryId, ProcessIdHostAndPort)
{
    EXPECT_EQ(makeQueryId("kvhost", "4001"), std::to_string(::getpid()) + "@kvhost:4001");
    // Empty host and port still give the pid and both separators.
    EXPECT_EQ(makeQueryId("", ""), std::to_string(::getpid()) + "@:");
}
