/*
 * Builds and reassembles the frames of the kv byte stream: a start byte 0xA1, a MAC, a 4-byte
 * big-endian message length, a flag byte, the message, its CRC-16/MODBUS sent high byte first, and
 * a stop byte 0xB1. The sending constructor writes a whole frame at once and marks it complete. A
 * receiving frame collects pieces through onReceived until the announced length is reached, then
 * checks the stop byte and the CRC; getMessage returns the message only after that.
 */
#include "kvprotocol/Frame.h"

#include "kvprotocol/Exception.h"

#include "common/Exception.h"

#include <algorithm>
#include <array>

namespace kvprotocol {

namespace {

constexpr unsigned char startByte = 0xA1;
constexpr unsigned char stopByte = 0xB1;
constexpr std::size_t macOffset = 1;
constexpr std::size_t lengthOffset = 7;
constexpr std::size_t flagOffset = 11;
constexpr std::size_t messageOffset = Frame::messageOffset;

// Big-endian; the caller makes sure that at least lengthOffset + 4 bytes are held.
std::uint32_t readLength(const std::vector<unsigned char> &bytes)
{
    return static_cast<std::uint32_t>(bytes[lengthOffset]) << 24 |
           static_cast<std::uint32_t>(bytes[lengthOffset + 1]) << 16 |
           static_cast<std::uint32_t>(bytes[lengthOffset + 2]) << 8 |
           static_cast<std::uint32_t>(bytes[lengthOffset + 3]);
}

// Tables of the CRC for slicing by eight: tables[k][b] is the register after the byte b
// followed by k zero bytes, starting from 0. Byte-wise table CRCs (boost::crc_optimal among
// them) stay well below the throughput that megabyte replies want.
using CrcTables = std::array<std::array<std::uint16_t, 256>, 8>;

constexpr CrcTables makeCrcTables()
{
    CrcTables tables{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        // The reflected polynomial 0xA001, one bit at a time, least significant bit first.
        std::uint16_t crc = static_cast<std::uint16_t>(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>(crc & 1 ? (crc >> 1) ^ 0xA001 : crc >> 1);
        tables[0][byte] = crc;
    }
    for (std::size_t k = 1; k < tables.size(); ++k)
        for (unsigned byte = 0; byte < 256; ++byte) {
            // Feeding one more zero byte: shift out the low byte and fold it back in through
            // tables[0].
            const std::uint16_t previous = tables[k - 1][byte];
            tables[k][byte] = static_cast<std::uint16_t>((previous >> 8) ^ tables[0][previous & 0xff]);
        }
    return tables;
}

// constexpr, so the tables are computed at compile time and need no run-time initialisation.
constexpr CrcTables crcTables = makeCrcTables();

} // namespace

std::uint16_t crc16Modbus(const unsigned char *data, std::size_t size)
{
    const auto &t = crcTables;
    // Starts at 0xFFFF and has no final XOR.
    std::uint16_t crc = 0xFFFF;
    // Eight bytes per step: the 16-bit register overlaps only the first two bytes, so only those
    // are XORed with it, and each byte uses the table for the number of bytes that follow it in
    // the block (data[0] has seven, so it uses t[7]).
    for (; size >= 8; data += 8, size -= 8)
        crc = t[7][(crc ^ data[0]) & 0xff] ^ t[6][((crc >> 8) ^ data[1]) & 0xff] ^ t[5][data[2]] ^
              t[4][data[3]] ^ t[3][data[4]] ^ t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]];
    // The last 0 to 7 bytes go one at a time, which gives the same register as the byte-wise CRC
    // for any size.
    for (; size > 0; ++data, --size)
        crc = static_cast<std::uint16_t>((crc >> 8) ^ t[0][(crc ^ *data) & 0xff]);
    return crc;
}

Frame::Frame(const std::string &message, const std::vector<unsigned char> &mac, bool flag)
{
    if (mac.size() != macSize)
        COMMON_THROW(common::BadParameterException, "wrong MAC size");
    if (message.empty())
        COMMON_THROW(common::BadParameterException, "message can not be empty");
    if (message.size() > maxMessageLength)
        COMMON_THROW(common::BadParameterException,
                     "message too long: " << message.size() << " bytes, the limit is "
                                          << maxMessageLength);
    const auto size = static_cast<std::uint32_t>(message.size());
    // Every byte starts at zero; the length and the CRC are filled in below.
    bytes.assign(size + overhead, 0);
    bytes.front() = startByte;
    bytes.back() = stopByte;
    bytes[flagOffset] = flag ? 1 : 0;
    std::copy(mac.begin(), mac.end(), bytes.begin() + macOffset);
    std::copy(message.begin(), message.end(), bytes.begin() + messageOffset);
    // The CRC covers the message only, not the MAC, the flag or the length.
    const std::uint16_t crc = crc16Modbus(bytes.data() + messageOffset, size);
    // High byte first, which is how onReceived reads it back.
    bytes[messageOffset + size] = static_cast<unsigned char>(crc >> 8);
    bytes[messageOffset + size + 1] = static_cast<unsigned char>(crc & 0xff);
    // i = 0 shifts by 24, so the most significant byte comes first: size 300 is written as 00 00
    // 01 2C.
    for (std::size_t i = 0; i < 4; ++i)
        bytes[lengthOffset + i] = static_cast<unsigned char>(size >> (24 - 8 * i));
    length = size;
    // A built frame counts as complete, so onReceived refuses it.
    complete = true;
}

bool Frame::onReceived(const unsigned char *data, int size)
{
    // Also throws after a received frame is complete, so each Frame reassembles a single frame.
    if (complete)
        COMMON_THROW(KvFrameCorruptedException, "frame is not created");
    // A size of 0 with data present is accepted and only repeats the checks.
    if (data == nullptr || size < 0)
        COMMON_THROW(common::BadParameterException, "received nothing");
    // A frame never holds more than the longest valid frame, whatever the peer sends.
    const std::size_t held = bytes.size() + static_cast<std::size_t>(size);
    // Checked before the insert, so the buffer never grows beyond the longest valid frame.
    if (held > maxMessageLength + overhead)
        COMMON_THROW_BECAUSE(KvFrameCorruptedException, "frame corrupted: longer than the limit",
                             "frame corrupted, size: " << held << " exceeds the limit of "
                                                       << maxMessageLength + overhead);
    bytes.insert(bytes.end(), data, data + size);
    // Once the length is known the buffer grows once, to the whole frame, instead of by
    // doubling; a length beyond the limit is refused below before anything is reserved.
    if (bytes.size() >= lengthOffset + 4 && bytes.capacity() < maxMessageLength + overhead) {
        const std::size_t whole = std::size_t(readLength(bytes)) + overhead;
        // An announced length beyond the limit reserves nothing here and throws below.
        if (whole <= maxMessageLength + overhead && bytes.capacity() < whole)
            bytes.reserve(whole);
    }

    // Checked on every call, so a wrong first byte fails with the first piece instead of after the
    // whole frame.
    if (!bytes.empty() && bytes.front() != startByte)
        COMMON_THROW(KvFrameCorruptedException, "start/stop byte error");
    if (bytes.size() < lengthOffset + 4)
        return false;
    const std::uint32_t announced = readLength(bytes);
    if (announced > maxMessageLength)
        COMMON_THROW_BECAUSE(KvFrameCorruptedException, "frame corrupted: announced length beyond the limit",
                             "frame corrupted, length: " << announced << " exceeds the limit of "
                                                         << maxMessageLength);
    // Returns false and waits for more until the held bytes are exactly the announced length plus
    // the frame overhead.
    if (bytes.size() != announced + overhead)
        return false;
    if (bytes.back() != stopByte)
        COMMON_THROW(KvFrameCorruptedException, "start/stop byte error");
    // The CRC is recomputed over the message and compared with the two bytes after it, high byte
    // first.
    const std::uint16_t expected = crc16Modbus(bytes.data() + messageOffset, announced);
    const auto received = static_cast<std::uint16_t>(bytes[messageOffset + announced] << 8 |
                                                     bytes[messageOffset + announced + 1]);
    if (received != expected)
        COMMON_THROW(KvFrameCorruptedException, "crc error");
    // length is set only after every check passed, and getMessage relies on it.
    length = announced;
    complete = true;
    return true;
}

Message Frame::getMessage() const
{
    // Before completion there is no message; the error reports how many bytes were held.
    if (!complete)
        COMMON_THROW_BECAUSE(KvFrameCorruptedException, "frame corrupted: incomplete",
                             "frame corrupted, size: " << bytes.size());
    const auto first = bytes.begin() + messageOffset;
    return Message(std::string(first, first + length)); // moved into the message, not copied again
}

} // namespace kvprotocol
