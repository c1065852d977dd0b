"""The UDP discovery responder of the stand-in kv-server.

A client broadcasts a query datagram; every responder that hears it answers the sender, at
the UDP port that the query names, with a reply datagram that describes the application and
its TCP services.

Datagram of N bytes, integers unsigned and big-endian:
  start byte (0x5A query, 0xA5 reply), header type (1 byte), header word (2 bytes),
  N (4 bytes), 0xCC, the payload, 0x33, then a 32-bit checksum of everything before it.
The payload is one element: tag (2 bytes), the element's whole length L (4 bytes, the 6-byte
head included), value. Text elements hold the text and a NUL, number elements one 16-bit
number, containers further elements back to back.
"""
import json
import socket
import struct
import threading
import time
from dataclasses import dataclass, field
from typing import List, Optional

from .frame import reflected_crc

QUERY_START = 0x5A
REPLY_START = 0xA5
HEADER_END = 0xCC
TRAILER = 0x33
FRAME_SIZE = 14
HEAD_SIZE = 6

ID, NAME, TYPE, VERSION, PORT, REPLY_PORT = 11, 12, 13, 14, 15, 16
QUERY, SERVER, SERVICE, REPLY, FLAG = 17, 18, 19, 20, 21

FAULTS = ("none", "silent", "wrong_id", "bad_crc", "no_server", "query_start", "junk_first")
FAULT_HELP = """\
Discovery faults (--discovery-fault):
  none         a correct reply
  silent       queries are received and recorded but not answered
  wrong_id     the reply echoes the query id with "x" appended
  bad_crc      the reply's checksum is inverted
  no_server    the reply carries no server record
  query_start  the reply is framed with the query start byte 0x5A
  junk_first   an empty datagram and a few bytes that are no datagram precede the correct reply
"""


def checksum(data):
    """The datagram's CRC-32 variant: register starting at 0xDEADDEAD, polynomial 0xABCDABCD."""
    return reflected_crc(data, 0xDEADDEAD, 0xABCDABCD)


def element(tag, value):
    return struct.pack(">HI", tag, len(value) + HEAD_SIZE) + value


def text_element(tag, text):
    return element(tag, text.encode("utf-8") + b"\0")


def number_element(tag, number):
    return element(tag, struct.pack(">H", number))


def container(tag, children):
    return element(tag, b"".join(children))


def frame(start, payload, header_type=0, header_word=1):
    """The whole datagram around a payload."""
    covered = (struct.pack(">BBHIB", start, header_type, header_word, len(payload) + FRAME_SIZE,
                           HEADER_END) + payload + bytes([TRAILER]))
    return covered + struct.pack(">I", checksum(covered))


def unframe(data):
    """(start byte, payload) of one whole valid datagram, or None."""
    if len(data) < FRAME_SIZE:
        return None
    start, _, _, total, end = struct.unpack(">BBHIB", data[:9])
    if start not in (QUERY_START, REPLY_START) or end != HEADER_END or total != len(data):
        return None
    if data[-5] != TRAILER or struct.unpack(">I", data[-4:])[0] != checksum(data[:-4]):
        return None
    return start, bytes(data[9:-5])


def children(value):
    """[(tag, value), ...] of elements that fill `value` exactly, or None."""
    result, offset = [], 0
    while offset < len(value):
        if len(value) - offset < HEAD_SIZE:
            return None
        tag, length = struct.unpack(">HI", value[offset:offset + HEAD_SIZE])
        if length < HEAD_SIZE or length > len(value) - offset:
            return None
        result.append((tag, value[offset + HEAD_SIZE:offset + length]))
        offset += length
    return result


def parse_query(data):
    """(query id, reply port) of a valid query datagram, or None."""
    framed = unframe(data)
    if framed is None or framed[0] != QUERY_START:
        return None
    top = children(framed[1])
    if not top or top[0][0] != QUERY:
        return None
    parts = children(top[0][1])
    if parts is None:
        return None
    query_id = reply_port = None
    for tag, value in parts:
        if tag == ID and b"\0" in value:
            query_id = value[:value.index(b"\0")].decode("utf-8", "replace")
        elif tag == REPLY_PORT and len(value) == 2:
            reply_port = struct.unpack(">H", value)[0]
    if query_id is None or reply_port is None:
        return None
    return query_id, reply_port


@dataclass
class Service:
    port: int
    protocol: str = "kvprotocol"
    version: str = "2"
    flag: Optional[int] = None

    @staticmethod
    def parse(text):
        """PROTOCOL:VERSION:PORT[:FLAG]"""
        parts = text.split(":")
        if len(parts) not in (3, 4):
            raise ValueError("a service is PROTOCOL:VERSION:PORT[:FLAG], not %r" % text)
        flag = int(parts[3]) if len(parts) == 4 else None
        return Service(int(parts[2]), parts[0], parts[1], flag)


@dataclass
class Application:
    name: str = "kvserver-sim"
    type: str = "kvserver"
    version: str = "1.0.0.0"
    uid: str = "kvserver-sim-0"
    services: List[Service] = field(default_factory=list)


def build_reply(query_id, application, fault="none"):
    """The reply datagram to a query with this id."""
    parts = [text_element(ID, query_id + "x" if fault == "wrong_id" else query_id)]
    if fault != "no_server":
        parts.append(container(SERVER, [text_element(ID, application.uid),
                                        text_element(NAME, application.name),
                                        text_element(TYPE, application.type),
                                        text_element(VERSION, application.version)]))
    for service in application.services:
        fields = [text_element(TYPE, service.protocol), text_element(VERSION, service.version),
                  number_element(PORT, service.port)]
        if service.flag is not None:
            fields.append(number_element(FLAG, service.flag))
        parts.append(container(SERVICE, fields))
    datagram = frame(QUERY_START if fault == "query_start" else REPLY_START,
                     container(REPLY, parts))
    if fault == "bad_crc":
        datagram = datagram[:-4] + bytes(b ^ 0xFF for b in datagram[-4:])
    return datagram


class Responder:
    """Answers the queries that reach (host, port) until closed.

    Several responders may listen on one port at once: the socket reuses the address, so each
    of them gets every broadcast. Replies leave from a socket of their own, so that their
    sender address is a host address even when `host` is a broadcast address."""

    def __init__(self, host, port, application, fault="none", repeat=1, interval_ms=0,
                 record=None, reply_source=None):
        if fault not in FAULTS:
            raise ValueError("unknown discovery fault %r" % fault)
        self.application, self.fault = application, fault
        self.repeat, self.interval_ms, self.record = max(1, repeat), interval_ms, record
        self._lock = threading.Lock()
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self._sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            self._listener.bind((host, port))
            if reply_source:
                self._sender.bind((reply_source, 0))
        except OSError:
            self.close()
            raise
        self.port = self._listener.getsockname()[1]
        self._thread = threading.Thread(target=self._serve, daemon=True)

    def start(self):
        self._thread.start()
        return self

    def close(self):
        for sock in (self._listener, self._sender):
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            sock.close()

    def _serve(self):
        while True:
            try:
                data, (address, sender_port) = self._listener.recvfrom(65535)
            except OSError:
                return
            query = parse_query(data)
            entry = {"from": address, "port": sender_port, "size": len(data),
                     "answered": query is not None and self.fault != "silent"}
            if query is not None:
                entry["id"], entry["reply_port"] = query
            self._write(entry)
            if entry["answered"]:
                threading.Thread(target=self._answer, args=(address,) + query, daemon=True).start()

    def _answer(self, address, query_id, reply_port):
        try:
            if self.fault == "junk_first":
                self._sender.sendto(b"", (address, reply_port))
                self._sender.sendto(b"\xa5\x00junk", (address, reply_port))
            reply = build_reply(query_id, self.application, self.fault)
            for number in range(self.repeat):
                if number:
                    time.sleep(self.interval_ms / 1000)
                self._sender.sendto(reply, (address, reply_port))
        except OSError:
            pass

    def _write(self, entry):
        if not self.record:
            return
        with self._lock, open(self.record, "a", encoding="utf-8") as file:
            file.write(json.dumps(entry) + "\n")


def add_arguments(parser):
    """The options of the discovery responder of kvserver-sim."""
    group = parser.add_argument_group("discovery", "a UDP discovery responder (off unless --discovery is given)")
    group.add_argument("--discovery", type=int, metavar="PORT",
                       help="answer discovery queries that reach this UDP port")
    group.add_argument("--discovery-host", default="0.0.0.0", metavar="ADDRESS",
                       help="address the responder listens on (default %(default)s)")
    defaults = Application()
    group.add_argument("--app-name", default=defaults.name, help="application name (default %(default)s)")
    group.add_argument("--app-type", default=defaults.type, help="application type (default %(default)s)")
    group.add_argument("--app-version", default=defaults.version,
                       help="application version (default %(default)s)")
    group.add_argument("--app-uid", default=defaults.uid, help="application unique id (default %(default)s)")
    group.add_argument("--service", action="append", default=[], metavar="PROTOCOL:VERSION:PORT[:FLAG]",
                       help="a further service to announce (repeatable)")
    group.add_argument("--kvprotocol-version", default=Service.version, metavar="VERSION",
                       help='version of the "kvprotocol" service at the TCP port (default %(default)s)')
    group.add_argument("--no-kvprotocol-service", action="store_true",
                       help='do not announce the "kvprotocol" service at the TCP port')
    group.add_argument("--discovery-fault", choices=FAULTS, default="none", help="fault of every reply")
    group.add_argument("--discovery-repeat", type=int, default=1, metavar="N",
                       help="send each reply N times (default %(default)s)")
    group.add_argument("--discovery-interval-ms", type=int, default=0, metavar="N",
                       help="pause between repeated replies (default %(default)s)")
    group.add_argument("--discovery-reply-source", metavar="ADDRESS",
                       help="address replies are sent from (default: the system's choice)")
    group.add_argument("--discovery-record", metavar="FILE",
                       help="append one JSON line per datagram received")


def start(arguments, tcp_port):
    """The running responder that the parsed options ask for, or None."""
    if arguments["discovery"] is None:
        return None
    services = [] if arguments["no_kvprotocol_service"] else [
        Service(tcp_port, version=arguments["kvprotocol_version"])]
    services += [Service.parse(text) for text in arguments["service"]]
    application = Application(arguments["app_name"], arguments["app_type"], arguments["app_version"],
                              arguments["app_uid"], services)
    return Responder(arguments["discovery_host"], arguments["discovery"], application,
                     arguments["discovery_fault"], arguments["discovery_repeat"],
                     arguments["discovery_interval_ms"], arguments["discovery_record"],
                     arguments["discovery_reply_source"]).start()
