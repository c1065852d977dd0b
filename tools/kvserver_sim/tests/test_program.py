import os
import socket
import subprocess
import sys
import tempfile
import time
import unittest

from kvserver_sim.cr import password_answer
from kvserver_sim.frame import build_frame, parse_frame
from kvserver_sim.tests.support import SIM, SimProcess, last_record, records, talk, write_json

TABLE = {"variables": [{"name": "a", "type": "T_INT", "value": 7},
                       {"name": "b", "type": "T_STRING", "group": "g", "value": "x"}],
         "users": {"bob": {"password": "secret"}}}
GET = build_frame(b"get(a;);")
GET_REPLY = build_frame(b"get_resp(a=7;);")
SET = build_frame(b"set(b=y;);")


class ProgramTest(unittest.TestCase):
    """One running program, switched through its control file."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        path = cls.folder.name
        cls.table, cls.control, cls.record = (os.path.join(path, n) for n in ("t.json", "c.json", "r.jsonl"))
        write_json(cls.table, TABLE)
        cls.sim = SimProcess("--table", cls.table, "--control", cls.control, "--record", cls.record,
                             "--read-timeout-ms", "300").__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.sim.__exit__()
        cls.folder.cleanup()

    def setUp(self):
        write_json(self.control, {})

    def talk(self, request, size=0):
        return talk(self.sim.port, request, size)

    def test_exchange_is_recorded_and_closed(self):
        self.assertEqual(self.talk(GET, len(GET_REPLY)), (GET_REPLY, True))
        self.assertEqual(last_record(self.record) | {"seq": 0}, {
            "seq": 0, "mac": "000000000000", "flag": 0, "message": "get(a;);",
            "commands": [{"name": "get", "expressions": [{"lvalue": "a"}]}],
            "fault": "none", "reply": "get_resp(a=7;);"})

    def test_record_shows_unescaped_rvalues_and_bytes_that_are_not_utf8(self):
        request = build_frame(b"set(b=\\;\\=\xc3\xb3\xff;c;);", mac=b"\x01" * 6, flag=True)
        self.talk(request, 1)
        entry = last_record(self.record)
        self.assertEqual((entry["mac"], entry["flag"]), ("010101010101", 1))
        self.assertEqual(entry["commands"], [{"name": "set", "expressions": [
            {"lvalue": "b", "rvalue": ";=\u00f3\\xff"}, {"lvalue": "c"}]}])

    def test_faults(self):
        bad_crc = GET_REPLY[:-3] + bytes(b ^ 0xFF for b in GET_REPLY[-3:-1]) + GET_REPLY[-1:]
        cases = [  # fault, bytes sent, whether the server closes the connection at once
            ("none", GET_REPLY, True),
            ("no_reply", b"", False),
            ("close_mid_frame", GET_REPLY[:len(GET_REPLY) // 2], True),
            ("bad_crc", bad_crc, False),
            ("bad_start", b"\xa0" + GET_REPLY[1:], False),
            ("bad_stop", GET_REPLY[:-1] + b"\xb0", False),
            ("extra_bytes", GET_REPLY + b"\x00\x00\x00", False),
            ("oversized_length", GET_REPLY[:7] + b"\xff\xff\xff\xff" + GET_REPLY[11:], False),
        ]
        for fault, sent, closes in cases:
            with self.subTest(fault=fault):
                write_json(self.control, {"fault": fault})
                self.assertEqual(self.talk(GET, len(sent)), (sent, closes))
                self.assertEqual(last_record(self.record)["fault"], fault)

    def test_spoilt_describe_entries(self):
        a_json, b_json = ('{"group":"","type":"T_INT","rd":1,"wr":1}',
                          '{"group":"g","type":"T_STRING","rd":1,"wr":1}')
        cases = [({}, 'describe_resp(a={"group":"g","type":;b={"group":"g","type":;);'),
                 ({"describe_text": "abc"}, "describe_resp(a=abc;b=abc;);"),
                 ({"describe_text": "{;}", "variable": "b"}, "describe_resp(a=%s;b={\\;};);" % a_json),
                 ({"variable": "zz"}, "describe_resp(a=%s;b=%s;);" % (a_json, b_json))]
        for control, expected in cases:
            with self.subTest(control=control):
                write_json(self.control, {"fault": "bad_describe", **control})
                data, closes = self.talk(build_frame(b"describe(a;b;);"), 1)
                self.assertEqual((parse_frame(data)[2].decode(), closes), (expected, True))

    def test_fault_limited_to_a_command_and_a_count(self):
        write_json(self.control, {"fault": "no_reply", "on": "set", "count": 1})
        self.assertEqual(self.talk(GET, len(GET_REPLY))[0], GET_REPLY)
        self.assertEqual(self.talk(SET, 0), (b"", False))
        self.assertEqual(parse_frame(self.talk(SET, 1)[0])[2], b"get_resp(b=y;);")
        write_json(self.control, {"fault": "no_reply", "on": "set", "count": 1, "delay_ms": 0})
        self.assertEqual(self.talk(SET, 0), (b"", False), "a changed control file counts again")

    def test_a_held_connection_does_not_stop_others(self):
        write_json(self.control, {"fault": "no_reply", "count": 1})
        seen = len(records(self.record))
        with socket.create_connection(("127.0.0.1", self.sim.port), timeout=3) as held:
            held.sendall(GET)
            while len(records(self.record)) == seen:
                time.sleep(0.01)
            self.assertEqual(last_record(self.record)["fault"], "no_reply")
            self.assertEqual(self.talk(GET, len(GET_REPLY)), (GET_REPLY, True))

    def test_delay(self):
        write_json(self.control, {"delay_ms": 150})
        start = time.monotonic()
        self.assertEqual(self.talk(GET, len(GET_REPLY))[0], GET_REPLY)
        self.assertGreaterEqual(time.monotonic() - start, 0.15)

    def test_drip_sends_the_reply_a_piece_at_a_time(self):
        for size in (1, 4):
            with self.subTest(drip_bytes=size):
                write_json(self.control, {"fault": "drip", "drip_ms": 20, "drip_bytes": size})
                with socket.create_connection(("127.0.0.1", self.sim.port), timeout=3) as peer:
                    peer.sendall(GET)
                    start, pieces = time.monotonic(), []
                    while sum(map(len, pieces)) < len(GET_REPLY):
                        pieces.append(peer.recv(4096))
                        self.assertTrue(pieces[-1], "the connection ended early")
                    self.assertEqual(b"".join(pieces), GET_REPLY)
                    steps = (len(GET_REPLY) + size - 1) // size
                    self.assertGreaterEqual(time.monotonic() - start, 0.02 * steps)
                    self.assertGreater(len(pieces), steps // 2, "sent in a few pieces, not dripped")
                self.assertEqual(last_record(self.record)["fault"], "drip")

    def test_control_switches_credentials_mode_and_salt(self):
        write_json(self.control, {"credentials": "required", "salt": "s9"})
        login = "credentials(username=bob;password=%s;);get(a;);" % password_answer("secret", "s9")
        cases = [(b"get(a;);", b"error(unauthorized_access;);"),
                 (b"credentials(username=bob;);", b"credentials_resp(salt=s9;);"),
                 (login.encode(), b"credentials_resp(salt=s9;);get_resp(a=7;);")]
        for request, expected in cases:
            with self.subTest(request=request):
                self.assertEqual(parse_frame(self.talk(build_frame(request), 1)[0])[2], expected)

    def test_requests_that_get_no_reply(self):
        cases = [  # control file, request bytes, recorded error
            ("{bad", GET, "control file"),
            ({"fault": "teapot"}, GET, "fault must be one of"),
            ({"delay": 1}, GET, "unknown control key(s): delay"),
            ({"delay_ms": "1"}, GET, "delay_ms must be a number"),
            ({}, GET[:-3] + b"\x00\x00" + GET[-1:], "crc error"),
            ({}, b"\xa0" + GET[1:], "start/stop byte error"),
            ({}, GET[:7] + b"\x04\x00\x00\x01" + GET[11:], "exceeds the limit"),
            ({}, build_frame(b"get(a;"), "command parsing error"),
            ({}, GET[:-1], "did not arrive in time"),
        ]
        for control, request, error in cases:
            with self.subTest(error=error):
                write_json(self.control, control)
                self.assertEqual(self.talk(request, 1), (b"", True))
                self.assertIn(error, last_record(self.record)["error"])


class CommandLineTest(unittest.TestCase):
    def test_options_set_the_starting_behaviour(self):
        with SimProcess("--fault", "bad_stop", "--count", "1", "--hold-ms", "0") as sim:
            reply = build_frame(b"get_resp();")
            self.assertEqual(talk(sim.port, GET, len(reply))[0], reply[:-1] + b"\xb0")
            self.assertEqual(talk(sim.port, GET, len(reply)), (reply, True))

    def test_changing_values_and_brief_record(self):
        with tempfile.TemporaryDirectory() as folder:
            table, record = os.path.join(folder, "t.json"), os.path.join(folder, "r.jsonl")
            write_json(table, TABLE)
            with SimProcess("--table", table, "--record", record, "--record-brief", "--changing-values") as sim:
                for reads in ("1", "2"):
                    reply = build_frame(("get_resp(a=%s;);" % reads).encode())
                    self.assertEqual(talk(sim.port, GET, len(reply)), (reply, True))
                talk(sim.port, SET, 1)
                reply = build_frame(b"get_resp(a=3;b=y;);")
                self.assertEqual(talk(sim.port, build_frame(b"get(a;b;);"), len(reply)), (reply, True))
            self.assertEqual(records(record)[-2:], [
                {"seq": 3, "commands": [{"name": "set"}], "fault": "none"},
                {"seq": 4, "commands": [{"name": "get"}], "fault": "none"}])

    def test_listens_on_ipv6_loopback(self):
        try:
            with socket.socket(socket.AF_INET6) as probe:
                probe.bind(("::1", 0))
        except OSError:
            self.skipTest("no IPv6 loopback")
        with SimProcess("--host", "::1") as sim:
            self.assertEqual(talk(sim.port, GET, 1, host="::1")[0], build_frame(b"get_resp();"))

    def test_unusable_starts(self):
        with tempfile.TemporaryDirectory() as folder:
            table = os.path.join(folder, "t.json")
            write_json(table, {"variables": [{"name": "a", "type": "T_REAL"}]})
            for arguments, error in [(["--table", table], "type must be one of"),
                                     (["--credentials", "maybe"], "invalid choice"),
                                     (["--salt", "s", "--length", "-1"], "length must be a number"),
                                     (["--demo", "--table", table], "cannot be used with --table")]:
                with self.subTest(arguments=arguments):
                    done = subprocess.run([sys.executable, SIM, *arguments], capture_output=True, text=True)
                    self.assertEqual(done.returncode, 2)
                    self.assertIn(error, done.stderr)
                    self.assertEqual(done.stdout, "")

    def test_read_timeout_bounds_the_whole_request_frame(self):
        # A byte every 1.5 s never lets one receive wait 2 s, but the frame's 2 s are up after
        # the second byte: the connection is cut there, not after the frame's 34 s of drips.
        with tempfile.TemporaryDirectory() as folder:
            record = os.path.join(folder, "r.jsonl")
            with SimProcess("--record", record, "--read-timeout-ms", "2000") as sim:
                with socket.create_connection(("127.0.0.1", sim.port), timeout=10) as sock:
                    started, sent, closed = time.monotonic(), 0, False
                    while sent < len(GET) and not closed:
                        sock.sendall(GET[sent:sent + 1])
                        sent += 1
                        sock.settimeout(1.5)
                        try:
                            closed = sock.recv(1) == b""
                        except socket.timeout:
                            pass
                        except ConnectionResetError:
                            closed = True
                    held = time.monotonic() - started
                self.assertTrue(closed)
                self.assertGreaterEqual(held, 1.9)
                self.assertLessEqual(sent, 3)
                self.assertIn("did not arrive in time", last_record(record)["error"])

    def test_stdin_watch_ends_the_program_with_its_input(self):
        with SimProcess("--stdin-watch", stdin=subprocess.PIPE) as sim:
            sim.process.stdin.close()
            self.assertEqual(sim.process.wait(5), 0)
