"""Runs the kvserver-sim program for a test and talks to it."""
import json
import os
import socket
import subprocess
import sys

SIM = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "kvserver-sim")


class SimProcess:
    """The program with the given arguments, from its "port" line until the end of the `with`."""

    def __init__(self, *arguments, stdin=subprocess.DEVNULL):
        self.arguments, self.stdin, self.process, self.port = arguments, stdin, None, None

    def __enter__(self):
        self.process = subprocess.Popen([sys.executable, SIM, *self.arguments], stdin=self.stdin,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.process.stdout.readline()
        if not line.startswith("port "):
            self.__exit__()
            raise RuntimeError("kvserver-sim did not start: %r" % line)
        self.port = int(line.split()[1])
        return self

    def __exit__(self, *exception):
        if self.process.poll() is None:
            self.process.terminate()
        self.process.wait(5)
        self.process.stdout.close()


def talk(port, request, size, host="127.0.0.1"):
    """Sends `request`; returns (bytes received, whether the server closed the connection).

    The server counts as keeping the connection open when nothing more arrives within 0.2 s
    once `size` bytes are in."""
    with socket.create_connection((host, port), timeout=3) as sock:
        sock.sendall(request)
        data = b""
        while True:
            sock.settimeout(3 if len(data) < size else 0.2)
            try:
                piece = sock.recv(65536)
            except socket.timeout:
                return data, False
            if not piece:
                return data, True
            data += piece


def write_json(path, document):
    """Writes a JSON file atomically, as the server may read it at any moment."""
    with open(path + ".tmp", "w", encoding="utf-8") as file:
        file.write(document if isinstance(document, str) else json.dumps(document))
    os.replace(path + ".tmp", path)


def records(path):
    """The entries of a record file so far."""
    try:
        with open(path, encoding="utf-8") as file:
            return [json.loads(line) for line in file]
    except FileNotFoundError:
        return []


def last_record(path):
    return records(path)[-1]
