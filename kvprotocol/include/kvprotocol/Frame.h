#pragma once
// The frame that carries one message over TCP (L is the message length; numbers big-endian):
//
//   offset 0       1 byte   start byte 0xA1
//   offset 1       6 bytes  MAC
//   offset 7       4 bytes  L
//   offset 11      1 byte   flag, 0x01 or 0x00
//   offset 12      L bytes  the message text
//   offset 12 + L  2 bytes  CRC-16/MODBUS of the message bytes, high byte first
//   offset 14 + L  1 byte   stop byte 0xB1
#include "kvprotocol/Message.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kvprotocol {

/// CRC-16/MODBUS (initial 0xFFFF, reflected polynomial 0xA001, no final XOR).
std::uint16_t crc16Modbus(const unsigned char *data, std::size_t size);

class Frame {
public:
    static constexpr std::size_t macSize = 6;
    /// Where the message text starts in the frame's bytes.
    static constexpr std::size_t messageOffset = 12;
    /// The bytes of a frame around its message.
    static constexpr std::size_t overhead = 15;
    /// The longest message a frame carries. A received frame that announces more is refused as
    /// soon as its length field has arrived, before its message is read.
    static constexpr std::uint32_t maxMessageLength = 64u * 1024u * 1024u;

    /// An empty frame that fills up through onReceived.
    Frame() = default;
    /// The complete frame of a message. A MAC of other than six bytes, an empty message or one
    /// longer than maxMessageLength throws common::BadParameterException.
    Frame(const std::string &message, const std::vector<unsigned char> &mac, bool flag);

    /// Appends received bytes; true once they form one whole, valid frame. Bytes beyond one
    /// frame keep it incomplete. Throws KvFrameCorruptedException for a complete frame, a wrong
    /// start or stop byte, a length over maxMessageLength and a CRC mismatch, and
    /// common::BadParameterException for null data or a negative size.
    bool onReceived(const unsigned char *data, int size);

    /// The message of a complete frame; an incomplete one throws KvFrameCorruptedException.
    Message getMessage() const;
    const std::vector<unsigned char> &getBytes() const { return bytes; }

private:
    bool complete = false;
    std::uint32_t length = 0;
    std::vector<unsigned char> bytes;
};

} // namespace kvprotocol
