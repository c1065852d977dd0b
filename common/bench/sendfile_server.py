#!/usr/bin/env python3
"""A fast static HTTP server for the download benchmark: GET of a file below DIRECTORY, the
body sent with sendfile(2), one request per connection.

    sendfile_server.py DIRECTORY

Listens on 127.0.0.1 on a port of its own choice and prints "port N" once it listens.
"""
import os
import socket
import sys
import threading
import urllib.parse


def serve(connection, root):
    try:
        answer(connection, root)
    except OSError:
        pass  # the client went away; only its own request is affected
    finally:
        connection.close()


def answer(connection, root):
    if True:
        request = b""
        while b"\r\n\r\n" not in request and len(request) < 65536:
            chunk = connection.recv(4096)
            if not chunk:
                return
            request += chunk
        parts = request.split(b"\r\n", 1)[0].split(b" ")
        path = None
        if len(parts) == 3 and parts[0] == b"GET":
            name = urllib.parse.unquote(parts[1].decode("latin-1").split("?", 1)[0]).lstrip("/")
            candidate = os.path.realpath(os.path.join(root, name))
            if candidate.startswith(root + os.sep) and os.path.isfile(candidate):
                path = candidate
        if path is None:
            connection.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            return
        with open(path, "rb") as body:
            size = os.fstat(body.fileno()).st_size
            connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                               b"Content-Length: %d\r\nConnection: close\r\n\r\n" % size)
            offset = 0
            while offset < size:
                sent = os.sendfile(connection.fileno(), body.fileno(), offset, size - offset)
                if sent == 0:
                    break
                offset += sent


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    root = os.path.realpath(sys.argv[1])
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print("port %d" % listener.getsockname()[1], flush=True)
    while True:
        connection, _ = listener.accept()
        threading.Thread(target=serve, args=(connection, root), daemon=True).start()


if __name__ == "__main__":
    main()
