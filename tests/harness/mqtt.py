"""A mosquitto broker of the test's own on 127.0.0.1 and a free port, and a
subscriber that collects what is published under a topic."""

import os
import socket
import subprocess
import tempfile
import threading

from harness.cases import wait_until
from harness.processes import die_with_parent, stop, tool


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Broker:
    """Started and killed at will, on the same port each time."""

    def __init__(self):
        self.port = free_port()
        self._dir = tempfile.TemporaryDirectory()
        self._config = os.path.join(self._dir.name, "mosquitto.conf")
        with open(self._config, "w") as f:
            f.write(f"listener {self.port} 127.0.0.1\nallow_anonymous true\nlog_type error\nlog_type warning\n")
        self._process = None

    def start(self):
        self._process = subprocess.Popen([tool_sbin("mosquitto"), "-c", self._config], stdin=subprocess.DEVNULL,
                                         preexec_fn=die_with_parent)
        wait_until("mosquitto listening", self._listens)

    def _listens(self):
        try:
            socket.create_connection(("127.0.0.1", self.port), timeout=0.2).close()
            return True
        except OSError:
            return False

    def kill(self):
        if self._process and self._process.poll() is None:
            self._process.kill()
            self._process.wait()

    def close(self):
        self.kill()
        self._dir.cleanup()

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.close()


def tool_sbin(name):
    path = f"/usr/sbin/{name}"
    return path if os.access(path, os.X_OK) else tool(name)


class Subscriber:
    """mosquitto_sub on topic/#: each message as (topic, payload), payloads of
    one line. Subscribed once a probe message it publishes comes back."""

    def __init__(self, port, topic):
        self.messages = []
        self._lock = threading.Lock()
        self._process = subprocess.Popen(
            [tool("mosquitto_sub"), "-h", "127.0.0.1", "-p", str(port), "-t", f"{topic}#", "-v", "-q", "1"],
            stdout=subprocess.PIPE, text=True, preexec_fn=die_with_parent)
        threading.Thread(target=self._read, daemon=True).start()
        probe = f"{topic}probe"

        def arrived():
            subprocess.run([tool("mosquitto_pub"), "-h", "127.0.0.1", "-p", str(port), "-t", probe, "-m", "-"],
                           check=True)
            return any(t == probe for t, _ in self.received())
        wait_until("the subscription", arrived, interval=0.3)

    def _read(self):
        for line in self._process.stdout:
            topic, _, payload = line.rstrip("\n").partition(" ")
            with self._lock:
                self.messages.append((topic, payload))

    def received(self):
        with self._lock:
            return list(self.messages)

    def close(self):
        stop(self._process)
