"""The TCP server: one request frame and one reply frame per connection.

Behaviour that a test can switch is held in `Settings`: the credentials mode, the salt and
the faults. The settings given at start can be overridden by a JSON control file that is
read again for every connection, so a test can change them between exchanges.
"""
import dataclasses
import json
import socket
import socketserver
import sys
import threading
import time
from dataclasses import dataclass
from typing import Optional

from . import frame, handler, text

FAULTS = ("none", "no_reply", "close_mid_frame", "bad_crc", "bad_start", "bad_stop",
          "extra_bytes", "oversized_length", "bad_describe", "drip")
EXTRA_BYTES = b"\x00\x00\x00"

# What the settings may hold.
_NUMBERS = ("count", "delay_ms", "length", "hold_ms", "drip_ms", "drip_bytes")
_TEXTS = ("salt", "describe_text", "on", "variable")
_OPTIONAL = ("count", "on", "variable")
_CHOICES = {"credentials": handler.MODES, "fault": FAULTS}


class ControlError(Exception):
    """Settings that cannot be used."""


@dataclass
class Settings:
    credentials: str = "none"
    salt: str = "c0ffee5a17"
    fault: str = "none"
    count: Optional[int] = None       # the fault hits at most this many requests
    on: Optional[str] = None          # the fault hits only requests holding this command
    delay_ms: int = 0
    describe_text: str = '{"group":"g","type":'
    variable: Optional[str] = None    # bad_describe: only this variable's entry
    length: int = 0xFFFFFFFF          # oversized_length: the announced length
    hold_ms: int = 5000               # how long a faulty reply keeps the connection open
    drip_ms: int = 1000               # drip: the time between two pieces of the reply
    drip_bytes: int = 1               # drip: the bytes of one piece

    def overridden(self, changes):
        if not isinstance(changes, dict):
            raise ControlError("the control file must hold a JSON object")
        names = {f.name for f in dataclasses.fields(self)}
        unknown = sorted(set(changes) - names)
        if unknown:
            raise ControlError("unknown control key(s): " + ", ".join(unknown))
        result = dataclasses.replace(self, **changes)
        result.check()
        return result

    def check(self):
        for name, value in dataclasses.asdict(self).items():
            if value is None and name in _OPTIONAL:
                continue
            if name in _NUMBERS and not (type(value) is int and 0 <= value <= 0xFFFFFFFF):
                raise ControlError("%s must be a number from 0 to 4294967295" % name)
            if name in _TEXTS and not isinstance(value, str):
                raise ControlError("%s must be a text" % name)
            if name in _CHOICES and value not in _CHOICES[name]:
                raise ControlError("%s must be one of %s" % (name, ", ".join(_CHOICES[name])))


class Recorder:
    """Appends one JSON line per request to a file (or nowhere)."""

    def __init__(self, path):
        self._path, self._lock, self._seq = path, threading.Lock(), 0

    def write(self, entry):
        """Writes the entry under the next sequence number and returns that number."""
        with self._lock:
            self._seq += 1
            if self._path:
                with open(self._path, "a", encoding="utf-8") as file:
                    file.write(json.dumps(dict(seq=self._seq, **entry), ensure_ascii=False) + "\n")
            return self._seq


def readable(value):
    """A protocol text as shown in the record: bytes that are not UTF-8 as \\xNN."""
    return text.encode(value).decode("utf-8", "backslashreplace")


def record_commands(commands):
    return [{"name": readable(c.name),
             "expressions": [{"lvalue": readable(lv)} if rv is None else
                             {"lvalue": readable(lv), "rvalue": readable(rv)}
                             for lv, rv in c.expressions]}
            for c in commands]


def spoil_describe(replies, settings):
    """The replies with the chosen describe entries replaced by `describe_text`."""
    return [text.Command(c.name, [(lv, settings.describe_text if settings.variable in (None, lv) else rv)
                                  for lv, rv in c.expressions])
            if c.name == "describe_resp" else c for c in replies]


def faulty_bytes(reply, fault, length=0xFFFFFFFF):
    """The bytes sent for a reply frame under a fault (faults that spare the frame change nothing)."""
    data = bytearray(reply)
    if fault == "bad_crc":
        data[-3] ^= 0xFF
        data[-2] ^= 0xFF
    elif fault == "bad_start":
        data[0] = 0xA0
    elif fault == "bad_stop":
        data[-1] = 0xB0
    elif fault == "extra_bytes":
        data += EXTRA_BYTES
    elif fault == "oversized_length":
        data[7:11] = length.to_bytes(4, "big")
    elif fault == "close_mid_frame":
        del data[len(data) // 2:]
    return bytes(data)


class KvServer(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, table, settings, control_path=None, record_path=None,
                 read_timeout_ms=5000, changing_values=False, record_brief=False):
        self.address_family = socket.AF_INET6 if ":" in address[0] else socket.AF_INET
        self.table, self.settings, self.control_path = table, settings, control_path
        self.recorder, self.read_timeout = Recorder(record_path), read_timeout_ms / 1000.0
        self._lock = threading.Lock()
        self._control_text, self._hits = None, 0
        self.record_brief = record_brief
        self._reads = 0 if changing_values else None  # the read requests served so far
        settings.check()
        super().__init__(address, _Connection)

    @property
    def port(self):
        return self.server_address[1]

    @property
    def table_lock(self):
        """The lock under which requests read and change the table."""
        return self._lock

    def current_settings(self, command_names):
        """The settings for one request, and whether its fault applies to it."""
        with self._lock:
            settings, control_text = self.settings, self._read_control()
            if control_text is not None:
                try:
                    settings = settings.overridden(json.loads(control_text))
                except ValueError as error:
                    raise ControlError("control file %s: %s" % (self.control_path, error)) from error
            if control_text != self._control_text:
                self._control_text, self._hits = control_text, 0
            hit = (settings.fault != "none" and (settings.on is None or settings.on in command_names)
                   and (settings.count is None or self._hits < settings.count))
            self._hits += hit
            return settings, hit

    def _read_control(self):
        """The control file's text; None when there is none."""
        if not self.control_path:
            return None
        try:
            with open(self.control_path, encoding="utf-8") as file:
                return file.read()
        except FileNotFoundError:
            return None
        except (OSError, ValueError) as error:
            raise ControlError("control file %s: %s" % (self.control_path, error)) from error

    def answer(self, commands, settings):
        with self._lock:
            if self._reads is not None and any(c.name in ("get", "get_all") for c in commands):
                self._reads += 1
            return handler.answer(commands, self.table, settings.credentials, settings.salt, self._reads)


class _Connection(socketserver.BaseRequestHandler):
    def handle(self):
        # The read time-out bounds the whole request frame, not each receive: a client that
        # drips a byte now and then is cut when the frame's time is up.
        self._frame_deadline = time.monotonic() + self.server.read_timeout
        entry = {}
        try:
            mac, flag, raw = frame.read_frame(self._read_exactly)
            self.request.settimeout(self.server.read_timeout)  # for sending the reply
            brief = self.server.record_brief
            if not brief:
                entry.update(mac=mac.hex(), flag=flag, message=readable(text.decode(raw)))
            commands = text.parse_message(text.decode(raw))
            entry["commands"] = [{"name": readable(c.name)} for c in commands] if brief else record_commands(commands)
            settings, hit = self.server.current_settings({c.name for c in commands})
        except (frame.FrameError, text.ProtocolError, ControlError) as error:
            entry["error"] = str(error)
            self.server.recorder.write(entry)
            print("kvserver-sim: request refused: %s" % error, file=sys.stderr, flush=True)
            return
        self._reply(entry, commands, settings, settings.fault if hit else "none")

    def _reply(self, entry, commands, settings, fault):
        replies = self.server.answer(commands, settings)
        if fault == "bad_describe":
            replies = spoil_describe(replies, settings)
        reply = text.message(replies)
        seq = self.server.recorder.write(dict(entry, fault=fault) if self.server.record_brief
                                         else dict(entry, fault=fault, reply=readable(reply)))
        time.sleep(settings.delay_ms / 1000.0)
        try:
            data = faulty_bytes(frame.build_frame(text.encode(reply)), fault, settings.length)
            if fault == "drip":
                step = max(settings.drip_bytes, 1)
                for i in range(0, len(data), step):
                    time.sleep(settings.drip_ms / 1000.0)
                    self.request.sendall(data[i:i + step])
            elif fault != "no_reply":
                self.request.sendall(data)
        except OSError as error:
            print("kvserver-sim: reply %d not delivered: %s" % (seq, error), file=sys.stderr, flush=True)
            return
        if fault not in ("none", "bad_describe", "close_mid_frame"):
            self._hold(settings.hold_ms / 1000.0)

    def _read_exactly(self, size):
        data = bytearray()
        while len(data) < size:
            left = self._frame_deadline - time.monotonic()
            try:
                if left <= 0:
                    raise socket.timeout()
                self.request.settimeout(left)
                piece = self.request.recv(min(size - len(data), 65536))
            except socket.timeout:
                raise frame.FrameError("incomplete request: %d more bytes did not arrive in time"
                                       % (size - len(data))) from None
            if not piece:
                raise frame.FrameError("connection closed with %d bytes of a frame part missing"
                                       % (size - len(data)))
            data += piece
        return bytes(data)

    def _hold(self, seconds):
        """Keeps the connection open until the client closes it, or for `seconds`."""
        deadline = time.monotonic() + seconds
        try:
            while time.monotonic() < deadline:
                self.request.settimeout(max(deadline - time.monotonic(), 0.001))
                if not self.request.recv(4096):
                    return
        except OSError:  # time is up, or the client reset the connection
            return
