"""`dunel serve` as a client sees it: the server started on a free loopback
port, plain HTTP requests on raw sockets (to send what no library would),
and a small WebSocket client of our own for the clients that misbehave."""

import base64
import json
import os
import re
import socket
import struct
import subprocess
import sys
import threading
import time

from harness.cases import Failure, check, wait_until
from harness.processes import die_with_parent, stop

DUNEL = os.path.abspath(sys.argv[1]) if len(sys.argv) == 2 else sys.exit(f"usage: {sys.argv[0]} PATH_TO_DUNEL")
ENV = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}


class Server:
    """One `dunel serve` run: its port, its token (when it made one) and
    every line of its standard error, read as they come."""

    def __init__(self, *args, listen="127.0.0.1:0", env=None):
        self.proc = subprocess.Popen([DUNEL, "serve", f"--listen={listen}", *args], env=env or ENV,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                                     preexec_fn=die_with_parent)
        self.log = []
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        first = wait_until("the listening line", lambda: self.log or self.proc.poll() is not None, timeout=30)
        check(self.log and self.log[0].startswith("listening on http://"), f"first line on stderr: {self.log}")
        match = re.match(r"listening on http://([0-9.]+):([0-9]+)/$", self.log[0])
        check(match, f"listening line: {self.log[0]!r}")
        self.host, self.port = match.group(1), int(match.group(2))
        self.token = None
        if "--token-file" not in " ".join(args):
            line = wait_until("the token line", lambda: next((l for l in self.log if "token for commands:" in l), None))
            self.token = line.split(": ")[-1]

    def _read(self):
        for line in self.proc.stderr:
            self.log.append(line.rstrip("\n"))

    def log_lines(self, text):
        return [l for l in self.log if text in l]

    def status(self, token=None):
        code, _, body = http_get(self.port, "/status" + (f"?token={token}" if token else ""))
        check(code == 200, f"/status: {code} {body[:200]!r}")
        return json.loads(body)

    def rss_kib(self):
        with open(f"/proc/{self.proc.pid}/status") as f:
            return int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1))

    def running(self):
        return self.proc.poll() is None

    def stop(self):
        """Asks it to end: a server still running then ends with 0."""
        was_running = self.running()
        stop(self.proc)
        check(not was_running or self.proc.returncode == 0,
              f"dunel serve ended with {self.proc.returncode} when asked to stop: {self.log[-3:]}")


def raw_request(port, data, timeout=15):
    """Sends data on a new connection and reads until the server closes."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(data)
        chunks = []
        while True:
            try:
                chunk = s.recv(65536)
            except ConnectionResetError:
                break
            if not chunk:
                break
            chunks.append(chunk)
    return b"".join(chunks)


def status_of(response):
    match = re.match(rb"HTTP/1\.1 (\d{3}) ", response)
    return int(match.group(1)) if match else None


def http_get(port, target, headers=()):
    lines = [f"GET {target} HTTP/1.1", f"Host: 127.0.0.1:{port}", *headers, "", ""]
    response = raw_request(port, "\r\n".join(lines).encode())
    head, _, body = response.partition(b"\r\n\r\n")
    return status_of(response), head.decode("latin-1"), body


def upgrade_request(port, target="/ws", headers=(), key=None):
    key = key or base64.b64encode(os.urandom(16)).decode()
    lines = [f"GET {target} HTTP/1.1", f"Host: 127.0.0.1:{port}", "Upgrade: websocket", "Connection: Upgrade",
             f"Sec-WebSocket-Key: {key}", "Sec-WebSocket-Version: 13", *headers, "", ""]
    return "\r\n".join(lines).encode()


class RawWebSocket:
    """A WebSocket client on a plain socket: it can stop reading (a stalled
    client) and send what it likes."""

    def __init__(self, port, target="/ws", headers=(), receive_buffer=None):
        self.sock = socket.socket()
        if receive_buffer:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        self.sock.settimeout(15)
        self.sock.connect(("127.0.0.1", port))
        self.sock.sendall(upgrade_request(port, target, headers))
        self.buffer = b""
        while b"\r\n\r\n" not in self.buffer:
            chunk = self.sock.recv(4096)
            if not chunk:
                break
            self.buffer += chunk
        head, _, self.buffer = self.buffer.partition(b"\r\n\r\n")
        self.status = status_of(head + b"\r\n")

    def send(self, payload, opcode=1):
        data = payload.encode() if isinstance(payload, str) else payload
        mask = os.urandom(4)
        header = bytes([0x80 | opcode])
        if len(data) < 126:
            header += bytes([0x80 | len(data)])
        elif len(data) < 65536:
            header += bytes([0x80 | 126]) + struct.pack("!H", len(data))
        else:
            header += bytes([0x80 | 127]) + struct.pack("!Q", len(data))
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(data))
        self.sock.sendall(header + mask + masked)

    def _need(self, n):
        while len(self.buffer) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError("closed")
            self.buffer += chunk

    def receive(self):
        """The next message: (opcode, payload bytes)."""
        self._need(2)
        opcode, length = self.buffer[0] & 0x0F, self.buffer[1] & 0x7F
        at = 2
        if length == 126:
            self._need(4)
            length, at = struct.unpack("!H", self.buffer[2:4])[0], 4
        elif length == 127:
            self._need(10)
            length, at = struct.unpack("!Q", self.buffer[2:10])[0], 10
        self._need(at + length)
        payload, self.buffer = self.buffer[at:at + length], self.buffer[at + length:]
        return opcode, payload

    def receive_json(self, skip_replies=False):
        while True:
            opcode, payload = self.receive()
            if opcode == 8:
                raise EOFError(f"closed by the server: {payload!r}")
            if opcode != 1:
                continue
            message = json.loads(payload)
            if skip_replies and "reply" in message:
                continue
            return message

    def reply(self):
        """The next reply to a command, lines passed over."""
        while True:
            message = self.receive_json()
            if "reply" in message:
                return message

    def close(self):
        self.sock.close()


def profile_lines(*args, count=40, env=None):
    """`dunel profile --format=jsonl` on the same options: the metadata and
    its lines."""
    result = subprocess.run([DUNEL, "profile", "--format=jsonl", f"--count={count}", *args], env=env or ENV,
                            capture_output=True, text=True, timeout=60)
    check(result.returncode == 0, f"dunel profile: {result.returncode} {result.stderr!r}")
    lines = [json.loads(l) for l in result.stdout.splitlines()]
    return lines[0], lines[1:]
