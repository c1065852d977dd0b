#pragma once
// UDP discovery datagrams: a frame around a payload of tag-length-value elements.
//
// A datagram of N bytes (every integer unsigned and big-endian):
//
//   offset  size   field
//   0       1      start byte: 0x5A in a query, 0xA5 in a reply
//   1       1      header type
//   2       2      header word
//   4       4      total length N
//   8       1      header end marker 0xCC
//   9       N-14   payload: one element
//   N-5     1      trailer marker 0x33
//   N-4     4      checksum over bytes 0 .. N-5 (see datagramChecksum)
//
// An element is a 2-byte tag, a 4-byte length of the whole element (its 6-byte head
// included) and the value. A text element holds the text and a NUL, a 16-bit element exactly
// one number, a container further elements back to back that fill it exactly.
//
// Everything here works in place on the caller's bytes: parsed texts are views into them.
#include <boost/optional.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kvprotocol::v2 {

constexpr std::size_t DATAGRAM_HEAD_SIZE = 9;
/// Head and trailer together: a datagram is its payload plus this many bytes.
constexpr std::size_t DATAGRAM_FRAME_SIZE = 14;
constexpr std::size_t ELEMENT_HEAD_SIZE = 6;

constexpr std::uint8_t DATAGRAM_QUERY_START = 0x5A;
constexpr std::uint8_t DATAGRAM_REPLY_START = 0xA5;
constexpr std::uint8_t DATAGRAM_HEADER_END = 0xCC;
constexpr std::uint8_t DATAGRAM_TRAILER = 0x33;

/// Element tags. 11 to 14 mean different things in a server record and a service record.
enum DiscoveryTag : std::uint16_t {
    DT_ID = 11,         ///< text: the query id (query, reply); the application's uid (server)
    DT_NAME = 12,       ///< text: the application's name (server)
    DT_TYPE = 13,       ///< text: the application's type (server); protocol name (service)
    DT_VERSION = 14,    ///< text: the application's version (server); protocol version (service)
    DT_PORT = 15,       ///< 16-bit: the service's TCP port
    DT_REPLY_PORT = 16, ///< 16-bit: the UDP port on which the querying client listens
    DT_QUERY = 17,      ///< container: the payload of a query
    DT_SERVER = 18,     ///< container: the server record of a reply
    DT_SERVICE = 19,    ///< container: one service record of a reply
    DT_REPLY = 20,      ///< container: the payload of a reply
    DT_FLAG = 21,       ///< 16-bit: a service flag, carried but not interpreted
};

enum DatagramKind {
    DK_QUERY,
    DK_REPLY,
};

enum DatagramStatus {
    DS_VALID,
    DS_INVALID,
    /// Not a datagram yet, but more bytes could still make one.
    DS_INCOMPLETE,
};

/// The header of a built or examined datagram, as host values.
struct DatagramHeader {
    std::uint8_t start = 0;
    std::uint8_t type = 0;
    std::uint16_t word = 0;
    std::uint32_t totalLength = 0;
    std::uint32_t checksum = 0;
    /// The datagram's first byte.
    const std::uint8_t *bytes = nullptr;
    bool valid = false;

    const std::uint8_t *payload() const { return bytes + DATAGRAM_HEAD_SIZE; }
    std::size_t payloadSize() const { return totalLength - DATAGRAM_FRAME_SIZE; }
};

/// A send or receive buffer with the header of its bytes once they were found valid.
struct Datagram {
    std::vector<std::uint8_t> bytes;
    boost::optional<DatagramHeader> header;
};

/// The frame's checksum: a CRC-32 computed least significant bit first, starting at
/// 0xDEADDEAD, with the polynomial 0xABCDABCD (reflected form) and no final inversion.
std::uint32_t datagramChecksum(const void *data, std::size_t size);

/// Frames payloadSize bytes of payload into buffer. The payload may lie inside buffer itself
/// (it is moved, not copied). When buffer is null or shorter than payloadSize +
/// DATAGRAM_FRAME_SIZE nothing is written and header comes back invalid.
void buildDatagram(DatagramHeader &header, std::uint8_t *buffer, std::size_t bufferSize,
                   const std::uint8_t *payload, std::size_t payloadSize, DatagramKind kind,
                   std::uint16_t word, std::uint8_t type);

/// Examines count received bytes; fills header only when they are one valid datagram.
DatagramStatus checkDatagram(DatagramHeader &header, const std::uint8_t *bytes,
                             std::size_t count);

/// Length of the query payload for a query id of idLength bytes.
constexpr std::size_t queryPayloadSize(std::size_t idLength)
{
    return idLength + 21;
}

/// Writes a query payload (a DT_QUERY holding DT_REPLY_PORT and DT_ID) at the start of
/// buffer; false, and nothing usable written, when capacity is too small for it.
bool buildQueryPayload(std::uint8_t *buffer, std::size_t capacity, std::string_view queryId,
                       std::uint16_t replyPort);

struct TextElement {
    bool present = false;
    bool valid = false;
    std::string_view text;
};

struct NumberElement {
    bool present = false;
    bool valid = false;
    std::uint16_t value = 0;
};

struct ServerRecord {
    bool valid = false;
    /// The length of the whole record element.
    std::size_t length = 0;
    TextElement id;
    TextElement name;
    TextElement type;
    TextElement version;
};

struct ServiceRecord {
    bool valid = false;
    /// The length of the whole record element.
    std::size_t length = 0;
    TextElement type;
    TextElement version;
    NumberElement port;
    NumberElement flag;
};

struct ParsedReply {
    bool valid = false;
    TextElement id;
    ServerRecord server;
    std::size_t serviceCount = 0;
    /// The first DT_SERVICE child and the bytes from it to the end of the reply's children:
    /// the starting point for nextServiceRecord.
    const std::uint8_t *firstService = nullptr;
    std::size_t firstServiceRemaining = 0;
};

/// Parses a reply payload (a DT_REPLY element; bytes after it are ignored).
ParsedReply parseReply(const std::uint8_t *payload, std::size_t size);

/// Parse one record element of which at most available bytes may be read.
ServerRecord parseServerRecord(const std::uint8_t *element, std::size_t available);
ServiceRecord parseServiceRecord(const std::uint8_t *element, std::size_t available);

/// Skips elements from position until a DT_SERVICE and returns it parsed, leaving position at
/// it; advance past it by its length. When none is left, returns an empty invalid record and
/// sets position to null and remaining to 0.
ServiceRecord nextServiceRecord(const std::uint8_t *&position, std::size_t &remaining);

} // namespace kvprotocol::v2
