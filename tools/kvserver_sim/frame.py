"""The binary frame that carries one protocol message.

Layout: 0xA1, six MAC bytes, the message length (unsigned 32-bit, big-endian), a flag byte,
the message, the CRC-16/MODBUS of the message bytes (high byte first) and 0xB1.
"""
import array
import functools
import struct
import sys

START_BYTE = 0xA1
STOP_BYTE = 0xB1
HEADER_SIZE = 12          # start byte, MAC, length, flag
TRAILER_SIZE = 3          # CRC, stop byte
OVERHEAD = HEADER_SIZE + TRAILER_SIZE
MAC_SIZE = 6
# The largest message a request frame may announce; a longer one is refused before it is read.
MAX_MESSAGE_SIZE = 64 * 1024 * 1024


class FrameError(Exception):
    """A frame that cannot be accepted."""


def reflected_crc(data, register, polynomial):
    """A CRC computed least significant bit first: each byte is XORed into the register's low
    byte, then eight times the register shifts right and, when a 1 was shifted out, is XORed
    with the (reflected) polynomial. No final inversion."""
    for byte in data:
        register ^= byte
        for _ in range(8):
            register = (register >> 1) ^ polynomial if register & 1 else register >> 1
    return register


def _byte_table(polynomial):
    """What eight shifts of reflected_crc make of each byte value in the register's low byte."""
    return tuple(reflected_crc(bytes([value]), 0, polynomial) for value in range(256))


_MODBUS_BYTES = _byte_table(0xA001)
# Frames from this size on go two bytes at a time (the table of pairs takes a moment to make).
_PAIRS_FROM = 4096


@functools.lru_cache(maxsize=None)
def _modbus_pairs():
    """What sixteen shifts make of each 16-bit register value: two bytes of the table."""
    table = _MODBUS_BYTES
    once = [(value >> 8) ^ table[value & 0xFF] for value in range(0x10000)]
    return tuple((value >> 8) ^ table[value & 0xFF] for value in once)


def crc16_modbus(data):
    """reflected_crc(data, 0xFFFF, 0xA001) through tables: a byte at a time is about ten times
    faster, a pair of bytes at a time (the low byte first) about twice that again, which a
    reply of many values needs."""
    register, table, data = 0xFFFF, _MODBUS_BYTES, bytes(data)
    if len(data) >= _PAIRS_FROM:
        even = len(data) & ~1
        pairs = array.array("H", data[:even])
        if sys.byteorder == "big":
            pairs.byteswap()
        pair_table = _modbus_pairs()
        for pair in pairs:
            register = pair_table[register ^ pair]
        data = data[even:]
    for byte in data:
        register = (register >> 8) ^ table[(register ^ byte) & 0xFF]
    return register


def build_frame(message, mac=bytes(MAC_SIZE), flag=False):
    """The whole frame of a message (bytes)."""
    if len(mac) != MAC_SIZE:
        raise FrameError("wrong MAC size")
    return (struct.pack(">B6sIB", START_BYTE, bytes(mac), len(message), 1 if flag else 0)
            + bytes(message) + struct.pack(">HB", crc16_modbus(message), STOP_BYTE))


def parse_header(header, limit=MAX_MESSAGE_SIZE):
    """(mac, length, flag) of the first 12 bytes of a frame; checks the start byte and the limit."""
    start, mac, length, flag = struct.unpack(">B6sIB", header)
    if start != START_BYTE:
        raise FrameError("start/stop byte error")
    if length > limit:
        raise FrameError("announced length %d exceeds the limit of %d" % (length, limit))
    return mac, length, flag


def check_trailer(message, trailer):
    """Checks the CRC and stop byte that follow a message."""
    crc, stop = struct.unpack(">HB", trailer)
    if stop != STOP_BYTE:
        raise FrameError("start/stop byte error")
    if crc != crc16_modbus(message):
        raise FrameError("crc error")


def parse_frame(data, limit=MAX_MESSAGE_SIZE):
    """(mac, flag, message) of exactly one whole frame."""
    if len(data) < OVERHEAD:
        raise FrameError("frame too short: %d bytes" % len(data))
    mac, length, flag = parse_header(data[:HEADER_SIZE], limit)
    if len(data) != length + OVERHEAD:
        raise FrameError("frame size %d does not match the announced length %d" % (len(data), length))
    message = bytes(data[HEADER_SIZE:HEADER_SIZE + length])
    check_trailer(message, data[HEADER_SIZE + length:])
    return mac, flag, message


def read_frame(read_exactly, limit=MAX_MESSAGE_SIZE):
    """(mac, flag, message) of the frame that `read_exactly(n)` delivers piece by piece."""
    mac, length, flag = parse_header(read_exactly(HEADER_SIZE), limit)
    message = read_exactly(length)
    check_trailer(message, read_exactly(TRAILER_SIZE))
    return mac, flag, message
