import os
import socket
import struct
import tempfile
import time
import unittest

from kvserver_sim import discovery as d
from kvserver_sim.tests.support import SimProcess, records

# A query for the id "1@h:7" with the reply port 7, written out byte by byte.
GOLDEN_QUERY = bytes.fromhex("5a00000100000028cc00110000001a00100000000800070"
                             "00b0000000c3140683a37003376ad4de4")


def query(query_id, reply_port):
    return d.frame(d.QUERY_START, d.container(d.QUERY, [d.number_element(d.REPLY_PORT, reply_port),
                                                        d.text_element(d.ID, query_id)]))


def decode(datagram):
    """{tag: [value, ...]} of a reply's children, server and service records as nested dicts."""
    start, payload = d.unframe(datagram)
    (tag, value), = d.children(payload)
    result = {"start": start, "tag": tag}
    for child, inner in d.children(value):
        if child in (d.SERVER, d.SERVICE):
            inner = {t: v for t, v in d.children(inner)}
        result.setdefault(child, []).append(inner)
    return result


class CodecTest(unittest.TestCase):
    def test_checksum(self):
        self.assertEqual(d.checksum(b"abc"), 0x23B36ED4)
        self.assertEqual(d.checksum(b""), 0xDEADDEAD)

    def test_golden_query(self):
        self.assertEqual(query("1@h:7", 7), GOLDEN_QUERY)
        self.assertEqual(d.parse_query(GOLDEN_QUERY), ("1@h:7", 7))

    def test_queries_that_are_refused(self):
        port, qid = d.number_element(d.REPLY_PORT, 7), d.text_element(d.ID, "q")
        cases = {
            "reply start byte": d.frame(d.REPLY_START, d.container(d.QUERY, [port, qid])),
            "checksum": GOLDEN_QUERY[:-1] + bytes([GOLDEN_QUERY[-1] ^ 1]),
            "a byte too many": GOLDEN_QUERY + b"\0",
            "truncated": GOLDEN_QUERY[:-1],
            "no reply port": d.frame(d.QUERY_START, d.container(d.QUERY, [qid])),
            "no id": d.frame(d.QUERY_START, d.container(d.QUERY, [port])),
            "id without NUL": d.frame(d.QUERY_START, d.container(d.QUERY, [port, d.element(d.ID, b"q")])),
            "port of 4 bytes": d.frame(d.QUERY_START, d.container(d.QUERY, [d.element(d.REPLY_PORT, b"\0\0\0\7"), qid])),
            "not a query element": d.frame(d.QUERY_START, d.container(d.REPLY, [port, qid])),
            "query element longer than the payload": d.frame(d.QUERY_START, d.container(d.QUERY, [port, qid])[:-1]),
        }
        for name, datagram in cases.items():
            with self.subTest(name):
                self.assertIsNone(d.parse_query(datagram))

    def test_reply_and_its_faults(self):
        app = d.Application("app", "kvmanager", "5.0.0.0", "uid-7",
                            [d.Service(5000), d.Service(80, "http", "1.1", 1)])
        reply = decode(d.build_reply("q1", app))
        self.assertEqual((reply["start"], reply["tag"]), (d.REPLY_START, d.REPLY))
        self.assertEqual(reply[d.ID], [b"q1\0"])
        self.assertEqual(reply[d.SERVER], [{d.ID: b"uid-7\0", d.NAME: b"app\0", d.TYPE: b"kvmanager\0",
                                            d.VERSION: b"5.0.0.0\0"}])
        self.assertEqual(reply[d.SERVICE], [
            {d.TYPE: b"kvprotocol\0", d.VERSION: b"2\0", d.PORT: struct.pack(">H", 5000)},
            {d.TYPE: b"http\0", d.VERSION: b"1.1\0", d.PORT: struct.pack(">H", 80), d.FLAG: b"\0\1"}])

        self.assertEqual(decode(d.build_reply("q1", app, "wrong_id"))[d.ID], [b"q1x\0"])
        self.assertNotIn(d.SERVER, decode(d.build_reply("q1", app, "no_server")))
        self.assertEqual(decode(d.build_reply("q1", app, "query_start"))["start"], d.QUERY_START)
        self.assertIsNone(d.unframe(d.build_reply("q1", app, "bad_crc")))


class ResponderProgramTest(unittest.TestCase):
    """The program's responder, queried over loopback."""

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.record = os.path.join(self.folder.name, "discovery.jsonl")
        self.client = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.client.bind(("127.0.0.1", 0))

    def tearDown(self):
        self.client.close()
        self.folder.cleanup()

    def run_responder(self, *options):
        sim = SimProcess("--discovery", "0", "--discovery-host", "127.0.0.1",
                         "--discovery-record", self.record, *options)
        sim.__enter__()
        self.addCleanup(sim.__exit__)
        word, number = sim.process.stdout.readline().split()
        self.assertEqual(word, "discovery")
        return sim.port, int(number)

    def ask(self, port, query_id="7@host:4001", wait=1.0):
        """Sends a query; returns the datagrams that arrive until `wait` passes without one."""
        self.client.sendto(query(query_id, self.client.getsockname()[1]), ("127.0.0.1", port))
        self.client.settimeout(wait)
        received = []
        try:
            while True:
                received.append(self.client.recvfrom(65535)[0])
                self.client.settimeout(0.3)
        except socket.timeout:
            return received

    def test_answers_with_the_application_and_its_services(self):
        tcp_port, port = self.run_responder("--app-name", "plant", "--app-uid", "u1",
                                            "--service", "http:1.1:8080:1")
        datagrams = self.ask(port)
        self.assertEqual(len(datagrams), 1)
        reply = decode(datagrams[0])
        self.assertEqual(reply[d.ID], [b"7@host:4001\0"])
        self.assertEqual(reply[d.SERVER][0][d.NAME], b"plant\0")
        self.assertEqual(reply[d.SERVER][0][d.ID], b"u1\0")
        self.assertEqual([s[d.PORT] for s in reply[d.SERVICE]],
                         [struct.pack(">H", tcp_port), struct.pack(">H", 8080)])
        entry, = records(self.record)
        self.assertEqual((entry["from"], entry["port"], entry["answered"], entry["id"], entry["reply_port"]),
                         ("127.0.0.1", self.client.getsockname()[1], True, "7@host:4001",
                          self.client.getsockname()[1]))

    def test_service_version_and_reply_source(self):
        tcp_port, port = self.run_responder("--kvprotocol-version", "1.0",
                                            "--discovery-reply-source", "127.0.0.2")
        self.client.sendto(query("7@host:4001", self.client.getsockname()[1]), ("127.0.0.1", port))
        self.client.settimeout(2.0)
        datagram, sender = self.client.recvfrom(65535)
        self.assertEqual(sender[0], "127.0.0.2")
        service, = decode(datagram)[d.SERVICE]
        self.assertEqual((service[d.PORT], service[d.VERSION]), (struct.pack(">H", tcp_port), b"1.0\0"))

    def test_fault_switches(self):
        cases = {
            "silent": lambda got: self.assertEqual(got, []),
            "junk_first": lambda got: self.assertEqual(
                [len(got[0]), d.unframe(got[1]), decode(got[2])[d.ID]], [0, None, [b"7@host:4001\0"]]),
            "bad_crc": lambda got: self.assertIsNone(d.unframe(got[0])),
        }
        for fault, check in cases.items():
            with self.subTest(fault):
                _, port = self.run_responder("--discovery-fault", fault)
                check(self.ask(port, wait=0.5 if fault == "silent" else 1.0))

    def test_repeated_replies_and_datagrams_that_are_no_query(self):
        _, port = self.run_responder("--discovery-repeat", "3", "--discovery-interval-ms", "50")
        started = time.monotonic()
        self.assertEqual(len(self.ask(port)), 3)
        self.assertGreater(time.monotonic() - started, 0.1)
        self.client.sendto(b"\x5a junk", ("127.0.0.1", port))
        self.assertEqual(len(self.ask(port)), 3)
        entries = records(self.record)
        self.assertEqual([e["answered"] for e in entries], [True, False, True])
        self.assertNotIn("id", entries[1])


if __name__ == "__main__":
    unittest.main()
