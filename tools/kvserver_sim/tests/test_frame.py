import unittest

from kvserver_sim import frame


class Crc16ModbusTest(unittest.TestCase):
    def test_known_values(self):
        # "123456789" is the catalogue check value; the others were worked out bit by bit.
        for data, crc in [(b"123456789", 0x4B37), (b"", 0xFFFF), (b"get(a;);", 0x0368),
                          (b"credentials_resp(salt=s;);", 0xBD83)]:
            with self.subTest(data=data):
                self.assertEqual(frame.crc16_modbus(data), crc)

    def test_table_gives_the_bitwise_results(self):
        data = (bytes(range(256)) * 3 + b"get_resp(a=1;b=\\;;);" + bytes(reversed(range(256)))) * 5
        # Short frames go a byte at a time, long ones (from 4096 bytes) a pair at a time.
        for size in (1, 2, 255, 256, 257, 1044, 4095, 4096, 4097, len(data) - 1, len(data)):
            with self.subTest(size=size):
                self.assertEqual(frame.crc16_modbus(data[:size]), frame.reflected_crc(data[:size], 0xFFFF, 0xA001))


class FrameLayoutTest(unittest.TestCase):
    def test_golden_request_frame(self):
        expected = (b"\xa1" + b"\x00" * 6 + b"\x00\x00\x00\x08" + b"\x00"
                    + b"get(a;);" + b"\x03\x68" + b"\xb1")
        self.assertEqual(frame.build_frame(b"get(a;);"), expected)
        self.assertEqual(len(expected), 8 + 15)

    def test_mac_flag_and_crc_high_byte_first(self):
        data = frame.build_frame(b"123456789", mac=b"\x01\x02\x03\x04\x05\x06", flag=True)
        self.assertEqual(data[:12], b"\xa1\x01\x02\x03\x04\x05\x06\x00\x00\x00\x09\x01")
        self.assertEqual(data[-3:], b"\x4b\x37\xb1")
        self.assertEqual(frame.parse_frame(data), (b"\x01\x02\x03\x04\x05\x06", 1, b"123456789"))

    def test_wrong_mac_size(self):
        for mac in (bytes(5), bytes(7)):
            with self.subTest(size=len(mac)), self.assertRaisesRegex(frame.FrameError, "wrong MAC size"):
                frame.build_frame(b"x", mac=mac)


GOOD = frame.build_frame(b"get(a;);")


class FrameErrorsTest(unittest.TestCase):
    def test_corrupt_frames_are_refused(self):
        cases = [
            ("start byte", b"\xa0" + GOOD[1:], "start/stop byte error"),
            ("stop byte", GOOD[:-1] + b"\xb0", "start/stop byte error"),
            ("swapped crc bytes", GOOD[:-3] + b"\x68\x03" + GOOD[-1:], "crc error"),
            ("changed message byte", GOOD[:12] + b"G" + GOOD[13:], "crc error"),
            ("extra bytes", GOOD + b"\x00", "does not match the announced length"),
            ("missing byte", GOOD[:-1], "does not match the announced length"),
            ("too short", GOOD[:14], "too short"),
            ("announced length over the limit", GOOD[:7] + b"\x04\x00\x00\x01" + GOOD[11:], "exceeds the limit"),
        ]
        for name, data, error in cases:
            with self.subTest(name), self.assertRaisesRegex(frame.FrameError, error):
                frame.parse_frame(data)

    def test_empty_message_frame_is_well_formed(self):
        self.assertEqual(frame.parse_frame(b"\xa1" + bytes(11) + b"\xff\xff\xb1"), (bytes(6), 0, b""))


class ReadFrameTest(unittest.TestCase):
    @staticmethod
    def reader(data):
        """read_exactly over `data`, delivering at most 2 bytes per underlying read."""
        position = [0]

        def read_exactly(size):
            piece = b""
            while len(piece) < size:
                take = min(2, size - len(piece))
                chunk = data[position[0]:position[0] + take]
                if not chunk:
                    raise frame.FrameError("closed")
                piece += chunk
                position[0] += take
            return piece
        return read_exactly

    def test_reads_a_frame_from_small_pieces_and_stops_after_it(self):
        read_exactly = self.reader(GOOD + b"rest")
        self.assertEqual(frame.read_frame(read_exactly), (bytes(6), 0, b"get(a;);"))
        self.assertEqual(read_exactly(4), b"rest")

    def test_oversized_length_is_refused_before_the_body_is_read(self):
        read_exactly = self.reader(GOOD[:7] + b"\xff\xff\xff\xff" + GOOD[11:])
        with self.assertRaisesRegex(frame.FrameError, "exceeds the limit"):
            frame.read_frame(read_exactly)
        self.assertEqual(read_exactly(1), GOOD[12:13])  # nothing after the header was taken
