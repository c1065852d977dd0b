/*
 * Frames discovery datagrams and reads the tagged elements inside them. A datagram is a fixed head
 * (start byte, type, word, big-endian total length, head-end byte), then the payload, a trailer
 * byte and a big-endian 32-bit CRC over everything before it. buildDatagram writes that frame, and
 * checkDatagram accepts one only when the byte count equals the stated length and the trailer and
 * checksum match. A payload is a tree of elements, each a big-endian tag and a length that
 * includes the head; buildQueryPayload writes one, and parseReply and the record parsers walk them
 * through walkChildren, keeping string views and pointers into the caller's bytes, which must
 * outlive the results.
 */
#include "kvprotocol/discovery/Datagram.h"

#include <boost/crc.hpp>
#include <boost/endian/conversion.hpp>

#include <algorithm>
#include <bitset>
#include <cstring>
#include <iterator>
#include <limits>

namespace kvprotocol::v2 {

namespace {

using boost::endian::load_big_u16;
using boost::endian::load_big_u32;
using boost::endian::store_big_u16;
using boost::endian::store_big_u32;

// The bytes after the payload: the trailer byte comes first and the checksum fills the last 4.
constexpr std::size_t TRAILER_SIZE = DATAGRAM_FRAME_SIZE - DATAGRAM_HEAD_SIZE;
// A number element is a head plus a 2-byte big-endian value; parseNumber accepts no other length.
constexpr std::size_t NUMBER_ELEMENT_SIZE = ELEMENT_HEAD_SIZE + 2;
// Lengths are stored in 32-bit fields, so no element or datagram may exceed this.
constexpr std::size_t MAX_LENGTH = std::numeric_limits<std::uint32_t>::max();

// length counts the whole element, head included, so the next sibling starts length bytes further
// on.
struct ElementHead {
    std::uint16_t tag;
    std::size_t length;
};

/// The head of the element at data, or nothing when fewer than a head's bytes are available,
/// or its length is shorter than a head or longer than what is available.
boost::optional<ElementHead> readElementHead(const std::uint8_t *data, std::size_t available)
{
    if (available < ELEMENT_HEAD_SIZE)
        return boost::none;
    // The tag is the first 2 bytes and the length the next 4, both big-endian.
    ElementHead head{load_big_u16(data), load_big_u32(data + 2)};
    // Refusing a length below a head keeps every walk advancing and lets callers subtract the head
    // without wrapping; refusing one past available keeps all reads inside the buffer.
    if (head.length < ELEMENT_HEAD_SIZE || head.length > available)
        return boost::none;
    return head;
}

// Returns where the element's value begins; length must fit 32 bits, which callers check against
// MAX_LENGTH.
std::uint8_t *writeElementHead(std::uint8_t *out, DiscoveryTag tag, std::size_t length)
{
    store_big_u16(out, tag);
    store_big_u32(out + 2, static_cast<std::uint32_t>(length));
    return out + ELEMENT_HEAD_SIZE;
}

// The value must contain a NUL, and the text is the view up to the first one, bytes after it
// ignored: value bytes 'a','b',0,'x' give "ab". Without a NUL the element is present but not
// valid.
TextElement parseText(const std::uint8_t *element, std::size_t length)
{
    TextElement text;
    text.present = true;
    const auto *value = reinterpret_cast<const char *>(element + ELEMENT_HEAD_SIZE);
    const std::size_t size = length - ELEMENT_HEAD_SIZE;
    if (const void *nul = std::memchr(value, '\0', size)) {
        text.valid = true;
        text.text = std::string_view(value, static_cast<const char *>(nul) - value);
    }
    return text;
}

// A 1- or 3-byte value leaves the element present but not valid.
NumberElement parseNumber(const std::uint8_t *element, std::size_t length)
{
    NumberElement number;
    number.present = true;
    if (length == NUMBER_ELEMENT_SIZE) {
        number.valid = true;
        number.value = load_big_u16(element + ELEMENT_HEAD_SIZE);
    }
    return number;
}

// What a visitor asks next: go on to the next sibling, end the walk as a success, or end it as a
// failure.
enum class Step { Next, Stop, Invalid };

/// Walks the elements that lie back to back in the size bytes at data, calling
/// visit(tag, element, length) for each. True when the visitor stopped the walk or the
/// elements fill the bytes exactly; false when an element does not fit or the visitor
/// finds one invalid.
template <typename Visit>
bool walkChildren(const std::uint8_t *data, std::size_t size, Visit &&visit)
{
    // Each head is read against the bytes still left, so a child claiming more than remains ends
    // the walk as false; reaching exactly 0 is success.
    while (size > 0) {
        const auto head = readElementHead(data, size);
        if (!head)
            return false;
        switch (visit(head->tag, data, head->length)) {
        case Step::Invalid:
            return false;
        case Step::Stop:
            return true;
        case Step::Next:
            break;
        }
        data += head->length;
        size -= head->length;
    }
    return true;
}

/// A known child of a record: its tag and the member that takes it, a text or a number.
template <typename Record>
struct RecordChild {
    // In the tables below each entry sets exactly one of text and number; parseRecord uses text
    // when it is non-null and number otherwise.
    std::uint16_t tag;
    TextElement Record::*text;
    NumberElement Record::*number;
};

// Server records take only text children.
const RecordChild<ServerRecord> SERVER_CHILDREN[] = {
    {DT_ID, &ServerRecord::id, nullptr},
    {DT_NAME, &ServerRecord::name, nullptr},
    {DT_TYPE, &ServerRecord::type, nullptr},
    {DT_VERSION, &ServerRecord::version, nullptr},
};

// Port and flag are 2-byte numbers; type and version are text.
const RecordChild<ServiceRecord> SERVICE_CHILDREN[] = {
    {DT_TYPE, &ServiceRecord::type, nullptr},
    {DT_VERSION, &ServiceRecord::version, nullptr},
    {DT_PORT, nullptr, &ServiceRecord::port},
    {DT_FLAG, nullptr, &ServiceRecord::flag},
};

/// Parses a record element: its known children by their shape, other children skipped.
/// Once every known child has been seen the rest of the record is not examined.
template <typename Record, std::size_t N>
Record parseRecord(const std::uint8_t *element, std::size_t available, DiscoveryTag recordTag,
                   const RecordChild<Record> (&known)[N])
{
    // A head that fails or has another tag gives a default Record.
    Record record;
    const auto head = readElementHead(element, available);
    if (!head || head->tag != recordTag)
        return record;
    // The whole element's length, head included, which callers of nextServiceRecord step over.
    record.length = head->length;

    // One bit per table entry; once all are set the visitor returns Step::Stop, so later
    // duplicates or malformed bytes after that point are never checked.
    std::bitset<N> seen;
    record.valid = walkChildren(
        element + ELEMENT_HEAD_SIZE, head->length - ELEMENT_HEAD_SIZE,
        [&](std::uint16_t tag, const std::uint8_t *child, std::size_t length) {
            const auto *slot = std::find_if(std::begin(known), std::end(known),
                                            [tag](const auto &k) { return k.tag == tag; });
            // Unknown tags are skipped, not refused.
            if (slot == std::end(known))
                return Step::Next;
            bool valid;
            if (slot->text) {
                record.*(slot->text) = parseText(child, length);
                valid = (record.*(slot->text)).valid;
            } else {
                record.*(slot->number) = parseNumber(child, length);
                valid = (record.*(slot->number)).valid;
            }
            // A malformed known child fails the whole record; a known child repeated before the
            // walk stops replaces the earlier value.
            if (!valid)
                return Step::Invalid;
            seen.set(static_cast<std::size_t>(slot - std::begin(known)));
            return seen.all() ? Step::Stop : Step::Next;
        });
    // The partly filled record is discarded on failure, so callers never see half-read children.
    return record.valid ? record : Record{};
}

} // namespace

// A 32-bit CRC with reflected input and output and no final XOR, over size bytes.
std::uint32_t datagramChecksum(const void *data, std::size_t size)
{
    // Boost takes the polynomial and the start value unreflected: 0xB3D5B3D5 and 0xB57BB57B
    // are 0xABCDABCD and 0xDEADDEAD with their bits reversed.
    boost::crc_optimal<32, 0xB3D5B3D5, 0xB57BB57B, 0, true, true> crc;
    crc.process_bytes(data, size);
    return crc.checksum();
}

// The payload goes at DATAGRAM_HEAD_SIZE, head fields before it, trailer and checksum after;
// header mirrors what was written and points at buffer.
void buildDatagram(DatagramHeader &header, std::uint8_t *buffer, std::size_t bufferSize,
                   const std::uint8_t *payload, std::size_t payloadSize, DatagramKind kind,
                   std::uint16_t word, std::uint8_t type)
{
    // Cleared first, so a refused call leaves header.valid false and buffer untouched.
    header = DatagramHeader{};
    // Together these keep the frame inside the buffer and its total inside the 32-bit length
    // field; the second check is a subtraction so it cannot overflow.
    if (buffer == nullptr || bufferSize < DATAGRAM_FRAME_SIZE ||
        payloadSize > bufferSize - DATAGRAM_FRAME_SIZE ||
        payloadSize > MAX_LENGTH - DATAGRAM_FRAME_SIZE)
        return;

    const std::size_t total = payloadSize + DATAGRAM_FRAME_SIZE;
    // memmove because payload may lie inside buffer itself, as when doDiscovery builds the query
    // payload at the buffer's start and it is shifted here.
    if (payloadSize > 0)
        std::memmove(buffer + DATAGRAM_HEAD_SIZE, payload, payloadSize);
    header.start = kind == DK_QUERY ? DATAGRAM_QUERY_START : DATAGRAM_REPLY_START;
    header.type = type;
    header.word = word;
    header.totalLength = static_cast<std::uint32_t>(total);
    buffer[0] = header.start;
    buffer[1] = header.type;
    store_big_u16(buffer + 2, header.word);
    store_big_u32(buffer + 4, header.totalLength);
    buffer[8] = DATAGRAM_HEADER_END;
    // Example: a 10-byte payload gives a total of 10 plus DATAGRAM_FRAME_SIZE; the trailer byte
    // sits TRAILER_SIZE before the end and the checksum takes the last 4 bytes.
    buffer[total - TRAILER_SIZE] = DATAGRAM_TRAILER;
    // The checksum covers every byte before it, trailer included, so it is computed only after all
    // others are written.
    header.checksum = datagramChecksum(buffer, total - 4);
    store_big_u32(buffer + total - 4, header.checksum);
    header.bytes = buffer;
    header.valid = true;
}

// header is filled only on DS_VALID.
DatagramStatus checkDatagram(DatagramHeader &header, const std::uint8_t *bytes, std::size_t count)
{
    // Fewer bytes than an empty frame may still grow into a datagram, so they count as incomplete,
    // not invalid.
    if (bytes == nullptr || count < DATAGRAM_FRAME_SIZE)
        return DS_INCOMPLETE;
    if ((bytes[0] != DATAGRAM_QUERY_START && bytes[0] != DATAGRAM_REPLY_START) ||
        bytes[8] != DATAGRAM_HEADER_END)
        return DS_INVALID;
    // The stated total must equal count: more bytes than stated is invalid, fewer is incomplete.
    // After this, total is at least a frame, so the trailer and checksum reads stay in range.
    const std::uint32_t total = load_big_u32(bytes + 4);
    if (total < count)
        return DS_INVALID;
    if (total > count)
        return DS_INCOMPLETE;
    if (bytes[total - TRAILER_SIZE] != DATAGRAM_TRAILER)
        return DS_INVALID;
    const std::uint32_t checksum = datagramChecksum(bytes, total - 4);
    if (checksum != load_big_u32(bytes + total - 4))
        return DS_INVALID;

    header.start = bytes[0];
    header.type = bytes[1];
    header.word = load_big_u16(bytes + 2);
    header.totalLength = total;
    header.checksum = checksum;
    header.bytes = bytes;
    header.valid = true;
    return DS_VALID;
}

// Writes a DT_QUERY element holding a DT_REPLY_PORT number and a NUL-terminated DT_ID text.
// Example: a 6-character id gives an id element of a head plus 7 bytes and a whole of three heads
// plus 9; smaller capacity returns false with nothing written.
bool buildQueryPayload(std::uint8_t *buffer, std::size_t capacity, std::string_view queryId,
                       std::uint16_t replyPort)
{
    const std::size_t idElementSize = ELEMENT_HEAD_SIZE + queryId.size() + 1;
    const std::size_t size = ELEMENT_HEAD_SIZE + NUMBER_ELEMENT_SIZE + idElementSize;
    if (buffer == nullptr || queryId.size() > MAX_LENGTH - queryPayloadSize(0) ||
        capacity < size)
        return false;

    std::uint8_t *out = writeElementHead(buffer, DT_QUERY, size);
    out = writeElementHead(out, DT_REPLY_PORT, NUMBER_ELEMENT_SIZE);
    store_big_u16(out, replyPort);
    // out + 2 steps over the port value just stored.
    out = writeElementHead(out + 2, DT_ID, idElementSize);
    std::memcpy(out, queryId.data(), queryId.size());
    out[queryId.size()] = '\0';
    return true;
}

ServerRecord parseServerRecord(const std::uint8_t *element, std::size_t available)
{
    return parseRecord(element, available, DT_SERVER, SERVER_CHILDREN);
}

ServiceRecord parseServiceRecord(const std::uint8_t *element, std::size_t available)
{
    return parseRecord(element, available, DT_SERVICE, SERVICE_CHILDREN);
}

// Presence of an id or server is not required here; acceptReply checks that. Repeated DT_ID or
// DT_SERVER children keep the last one, and services are only checked and counted.
ParsedReply parseReply(const std::uint8_t *payload, std::size_t size)
{
    ParsedReply reply;
    // A null payload gives an invalid reply without any read.
    const auto head = payload ? readElementHead(payload, size) : boost::none;
    if (!head || head->tag != DT_REPLY)
        return reply;

    const std::uint8_t *children = payload + ELEMENT_HEAD_SIZE;
    // end is the close of the reply element, not of the payload, so bytes after the reply are
    // never offered as services.
    const std::uint8_t *end = payload + head->length;
    reply.valid = walkChildren(children, head->length - ELEMENT_HEAD_SIZE,
                               [&](std::uint16_t tag, const std::uint8_t *child,
                                   std::size_t length) {
        switch (tag) {
        case DT_ID:
            reply.id = parseText(child, length);
            return reply.id.valid ? Step::Next : Step::Invalid;
        case DT_SERVER:
            reply.server = parseServerRecord(child, length);
            return reply.server.valid ? Step::Next : Step::Invalid;
        case DT_SERVICE:
            if (!parseServiceRecord(child, length).valid)
                return Step::Invalid;
            // firstServiceRemaining runs from the first service to the reply's end and may cover
            // other children, which nextServiceRecord skips.
            if (reply.serviceCount++ == 0) {
                reply.firstService = child;
                reply.firstServiceRemaining = static_cast<std::size_t>(end - child);
            }
            return Step::Next;
        default:
            return Step::Next;
        }
    });
    // Any failure returns a default reply, dropping ids and pointers gathered before it.
    return reply.valid ? reply : ParsedReply{};
}

// Skips non-service elements and parses the next DT_SERVICE, leaving position on it so the caller
// advances by the record's length. When no head can be read, including a null position or nothing
// remaining, position becomes null, remaining 0, and a default record is returned.
ServiceRecord nextServiceRecord(const std::uint8_t *&position, std::size_t &remaining)
{
    while (position != nullptr) {
        const auto head = readElementHead(position, remaining);
        if (!head)
            break;
        if (head->tag == DT_SERVICE)
            return parseServiceRecord(position, remaining);
        position += head->length;
        remaining -= head->length;
    }
    position = nullptr;
    remaining = 0;
    return ServiceRecord{};
}

} // namespace kvprotocol::v2
