"""`dunel serve` on the real binary: the feed against `dunel profile`, many
clients, a stalled one, the token, and hostile requests."""

import asyncio
import json
import os
import re
import socket
import subprocess
import tempfile
import time

import websockets

from harness import instrument_store
from harness.cases import check, wait_until
from harness.mqtt import Broker, Subscriber
from harness.serve import (DUNEL, ENV, RawWebSocket, Server, http_get, profile_lines, raw_request, status_of,
                           upgrade_request)
from harness.profile import main


def test_help_and_bad_options():
    top = subprocess.run([DUNEL, "--help"], env=ENV, capture_output=True, text=True, timeout=30)
    check("dunel serve [OPTION]" in top.stdout, f"dunel --help does not list serve: {top.stdout[:400]!r}")
    own = subprocess.run([DUNEL, "serve", "--help"], env=ENV, capture_output=True, text=True, timeout=30)
    check(own.returncode == 0 and "--listen=ADDRESS:PORT" in own.stdout, f"{own}")
    for args in (["--listen=localhost:80"], ["--listen=127.0.0.1:70000"], ["--listen=127.0.0.1"],
                 ["--listen=[127.0.0.1]:80"], ["--output=x"], ["--format=csv"], ["--token=abcdefghijklmnopq"],
                 ["--interval=0"], ["--bogus"], ["--token-file=/nonexistent/token"],
                 ["--listen=0.0.0.0:0", "--source=test"]):
        result = subprocess.run([DUNEL, "serve", *args], env=ENV, capture_output=True, text=True, timeout=30)
        lines = result.stderr.splitlines()
        check(result.returncode == 2 and len(lines) == 1 and lines[0].startswith("dunel serve: "),
              f"{args}: exit {result.returncode}, stderr {result.stderr!r}")
        check("listening" not in result.stderr, f"{args}: it listened: {result.stderr!r}")


PLAIN = ["--source=test", "--interval=10", "--columns=0-639"]
# The simulated spectrometer's laser on its own axis, calibrated in the store.
LASER = ["--source=spectrum:laser:532+a,gamma=linear,noise=0", "--interval=10", "--columns=0-639", "--channel=max"]
# What dunel profile takes, served: each case's lines must be profile's own.
FEEDS = [
    ("the plain profile", PLAIN, False),
    ("trends beside the values", [*PLAIN, "--trend=peak:100-200", "--trend=integral:0-639", "--trend=ratio:0-100/200-300"],
     False),
    ("trends only", [*PLAIN, "--trend=centroid:0-639", "--trends-only"], False),
    ("linear light on a chosen tone curve", [*PLAIN, "--linear", "--tone-curve=power:2.2"], False),
    ("calibrated: wavelengths, trends in nm, metrics", [*LASER, "--trend=peak:520-545", "--metrics"], True),
]


def check_feed_against_profile(name, args, calibrate):
    with tempfile.TemporaryDirectory() as config:
        env = instrument_store.private(ENV, instrument_store.calibrated(config) if calibrate else config)
        # dunel profile first: it carries the old calibration into the store.
        reference_meta, reference = profile_lines(*args, count=60, env=env)
        by_sequence = {line["sequence"]: line for line in reference}
        server = Server(*args, env=env)
        try:
            client = RawWebSocket(server.port)
            check(client.status == 101, f"{name}: upgrade answered {client.status}")
            meta = client.receive_json()
            check(meta == reference_meta, f"{name}: metadata {meta} against dunel profile's {reference_meta}")
            lines = [client.receive_json() for _ in range(60)]
            check([l.keys() for l in lines] == [l.keys() for l in reference[:60]], f"{name}: the lines' fields differ")
            common = [l for l in lines if l["sequence"] in by_sequence]
            check(len(common) >= 20, f"{name}: only {len(common)} frames in common with dunel profile")
            for line in common:
                wanted = by_sequence[line["sequence"]]
                for key in line.keys() - {"time", "seconds"}:
                    check(line[key] == wanted[key], f"{name}: frame {line['sequence']}: {key} differs")
            seconds = [l["seconds"] for l in lines]
            check(seconds == sorted(seconds) and len(set(seconds)) == len(seconds), f"{name}: lines out of order")
            client.close()
            return server, meta
        except BaseException:
            server.stop()
            raise


def test_feed_is_the_metadata_then_the_lines_of_dunel_profile():
    for name, args, calibrate in FEEDS:
        server, meta = check_feed_against_profile(name, args, calibrate)
        try:
            if calibrate:
                nm = meta.get("wavelength_nm", [])
                check(len(nm) == 640 and abs(nm[0] - 380) < 1e-9 and abs(nm[-1] - 779.375) < 1e-9,
                      f"{name}: wavelength_nm {nm[:3]}...{nm[-3:]}")
            else:
                check("wavelength_nm" not in meta, f"{name}: wavelengths without a calibration")
            if args != PLAIN:
                continue
            # The newest line over HTTP, as JSON and as CSV.
            code, head, body = http_get(server.port, "/profile.json")
            newest = json.loads(body)
            check(code == 200 and len(newest["values"]) == 640, head)
            code, head, body = http_get(server.port, "/profile.csv")
            names, values = body.decode().splitlines()
            check(code == 200 and names.split(",")[:4] == ["time", "seconds", "sequence", "0"], f"{head} {names[:60]}")
            check(len(values.split(",")) == 3 + 640, f"CSV line of {len(values.split(','))} fields")
            status = server.status()
            check(status["device"] == "Test pattern" and status["streaming"] and status["interval_ms"] == 10,
                  f"{status}")
        finally:
            server.stop()


def test_refusals_are_those_of_dunel_profile():
    # (options, exit status): bad options 2, what the instrument cannot do 1.
    cases = [
        (["--source=test", "--trend=peak:550-540"], 2),
        (["--source=test", "--trends-only"], 2),
        (["--source=test", "--trend=absorbance:500"], 2),
        (["--source=test", "--mqtt-topic=lab/"], 2),
        (["--source=test", "--mqtt=localhost", "--mqtt-topic=lab/+/x"], 2),
        (["--source=test", "--hdr=1,4"], 2),
        (["--source=test", "--tone-curve=srgb"], 2),
        (["--source=test", "--hdr=3,4"], 1),
        (["--source=test", "--corrected"], 1),
        (["--source=test", "--metrics"], 1),
    ]
    with tempfile.TemporaryDirectory() as config:
        env = instrument_store.private(ENV, config)
        for args, code in cases:
            profile = subprocess.run([DUNEL, "profile", "--count=1", *args], env=env, capture_output=True, text=True,
                                     timeout=30)
            served = subprocess.run([DUNEL, "serve", "--listen=127.0.0.1:0", *args], env=env, capture_output=True,
                                    text=True, timeout=30)
            told = profile.stderr.splitlines()
            check(profile.returncode == code and len(told) == 1, f"{args}: profile {profile.returncode} {told}")
            check(served.returncode == code and "listening" not in served.stderr, f"{args}: serve {served}")
            check(served.stderr.splitlines() == [told[0].replace("dunel profile", "dunel serve")],
                  f"{args}: serve said {served.stderr!r}, profile {told}")


def test_lines_published_to_mqtt_are_those_the_clients_get():
    with Broker() as broker:
        subscriber = Subscriber(broker.port, "lab/served/")
        server = Server("--source=test", "--interval=50", "--columns=0-319", "--trend=integral:0-319",
                        f"--mqtt=127.0.0.1:{broker.port}", "--mqtt-topic=lab/served")
        try:
            client = RawWebSocket(server.port)
            meta = client.receive_json()
            fed = {l["seconds"]: l for l in (client.receive_json() for _ in range(20))}
            published = lambda topic: [json.loads(p) for t, p in subscriber.received() if t == "lab/served/" + topic]
            wait_until("lines on the topic", lambda: len(published("line")) >= 20)
            check(published("metadata") == [meta], f"metadata {published('metadata')} against the feed's {meta}")
            common = [l for l in published("line") if l["seconds"] in fed]
            check(len(common) >= 10 and all(l == fed[l["seconds"]] for l in common),
                  f"{len(common)} lines in common, or they differ")
            # The broker goes away and comes back: told once each, lines again.
            broker.kill()
            subscriber.close()
            wait_until("the loss told", lambda: server.log_lines("lost"), timeout=20)
            broker.start()
            subscriber = Subscriber(broker.port, "lab/served/")
            wait_until("lines after the broker's return", lambda: len(published("line")) >= 5, timeout=40)
            check(len(server.log_lines("lost")) == 1 and len(server.log_lines("is back")) == 1, "\n".join(server.log))
            check(server.status()["streaming"], "the stream stopped")
        finally:
            server.stop()
            subscriber.close()


def test_commands_need_the_token_and_steer_the_stream():
    server = Server("--source=test", "--interval=50")
    try:
        anonymous = RawWebSocket(server.port)
        anonymous.receive_json()
        for command in ({"command": "stop"}, {"command": "stop", "token": "x" * 43},
                        {"command": "stop", "token": server.token + "x"}):
            anonymous.send(json.dumps(command))
            reply = anonymous.reply()
            check("401" in reply.get("error", ""), f"{command}: {reply}")
        check(server.status()["streaming"], "a command without the token stopped the stream")

        steer = RawWebSocket(server.port, f"/ws?token={server.token}")
        steer.receive_json()
        steer.send(json.dumps({"command": "stop"}))
        check(steer.reply().get("ok"), "stop refused")
        check(not server.status()["streaming"], "still streaming after stop")
        lines = server.status()["lines"]
        time.sleep(0.5)
        check(server.status()["lines"] == lines, "lines after stop")
        # A token in the message serves as well as one in the address.
        anonymous.send(json.dumps({"command": "interval", "ms": 20, "token": server.token}))
        check(anonymous.reply().get("ok"), "interval refused")
        steer.send(json.dumps({"command": "start"}))
        messages = [steer.receive_json() for _ in range(3)]
        check({"reply": "start", "ok": True} in messages, f"start refused: {messages}")
        meta = next(m for m in messages if "reply" not in m)
        check("program" in meta, f"a new stream starts with its metadata, not {meta}")
        first, *rest = [steer.receive_json(skip_replies=True) for _ in range(26)]
        pace = (rest[-1]["seconds"] - first["seconds"]) / 25
        check(0.015 < pace < 0.03, f"lines every {pace * 1000:.1f} ms after interval 20")
        for command, wanted in (({"command": "control", "name": "brightness", "value": 10}, "ok"),
                                ({"command": "control", "name": "no_such_control", "value": 1}, "no_such_control"),
                                ({"command": "control", "name": "brightness", "value": 99999}, "brightness"),
                                ({"command": "interval", "ms": 0}, "ms"), ({"command": "interval", "ms": 2.5}, "ms"),
                                ({"command": "fly"}, "unknown command")):
            steer.send(json.dumps(command))
            reply = steer.reply()
            check(reply.get("ok") if wanted == "ok" else wanted in reply.get("error", ""), f"{command}: {reply}")
        check(server.running() and server.status()["streaming"], "the stream stopped")
    finally:
        server.stop()


async def read_lines(port, until, received):
    async with websockets.connect(f"ws://127.0.0.1:{port}/ws", max_size=None) as ws:
        received.append(json.loads(await ws.recv()))
        while time.monotonic() < until:
            received.append(json.loads(await ws.recv()))


def test_thirty_two_clients_a_stalled_one_dropped_and_a_33rd_refused():
    server = Server("--source=test", "--interval=10")
    try:
        # The stalled client reads nothing from its first byte on.
        stalled = RawWebSocket(server.port, receive_buffer=4096)
        check(stalled.status == 101, f"stalled client: {stalled.status}")

        async def readers():
            until = time.monotonic() + 8
            received = [[] for _ in range(31)]
            tasks = [asyncio.create_task(read_lines(server.port, until, r)) for r in received]
            await asyncio.sleep(1.5)
            full = RawWebSocket(server.port)
            check(full.status == 503, f"the 33rd client got {full.status}")
            await asyncio.gather(*tasks)
            return received

        received = asyncio.run(readers())
        wait_until("the stalled client dropped", lambda: server.log_lines("does not keep up"), timeout=10)
        check(len(server.log_lines("too many clients")) == 1, f"{server.log_lines('503')}")
        # Every reader has every line from the moment all were connected,
        # in order: the same run of seconds, without a gap.
        start = max(r[1]["seconds"] for r in received)
        end = min(r[-1]["seconds"] for r in received)
        runs = [[l["seconds"] for l in r[1:] if start <= l["seconds"] <= end] for r in received]
        check(all(run == runs[0] for run in runs), "the readers got different lines")
        check(len(runs[0]) > 400, f"only {len(runs[0])} lines in common")
        check(all(b > a for a, b in zip(runs[0], runs[0][1:])), "lines out of order")
        after = RawWebSocket(server.port)
        check(after.status == 101, f"a client after the drop got {after.status}")
    finally:
        server.stop()


def test_beyond_loopback_the_token_is_needed_to_read():
    with tempfile.TemporaryDirectory() as scratch:
        token = "t0ken-" + os.urandom(12).hex()
        path = os.path.join(scratch, "token")
        with open(path, "w") as f:
            f.write(token + "\n")
        server = Server("--source=test", f"--token-file={path}", listen="0.0.0.0:0")
        try:
            check(not server.log_lines("token for commands"), "a token was printed although one was given")
            for target in ("/status", "/profile.json", "/profile.csv"):
                check(http_get(server.port, target)[0] == 401, f"{target} without the token")
                check(http_get(server.port, target + "?token=wrong-token-123456")[0] == 401, f"{target} wrong")
                check(http_get(server.port, f"{target}?token={token}")[0] in (200, 503), f"{target} with it")
                check(http_get(server.port, target, [f"Authorization: Bearer {token}"])[0] in (200, 503), target)
            check(http_get(server.port, "/")[0] == 200, "the page itself needs no token")
            check(status_of(raw_request(server.port, upgrade_request(server.port))) == 401, "/ws without the token")
            feed = RawWebSocket(server.port, f"/ws?token={token}")
            check(feed.status == 101 and "program" in feed.receive_json(), "/ws with the token")
        finally:
            server.stop()


def hostile_cases(port, token):
    host = f"Host: 127.0.0.1:{port}"
    get = lambda target, *headers: "\r\n".join([f"GET {target} HTTP/1.1", host, *headers, "", ""]).encode()
    return [
        ("wrong token", get("/status?token=not-the-token-at-all"), 401),
        ("token in the URL from a foreign Origin",
         upgrade_request(port, f"/ws?token={token}", ["Origin: http://evil.example"]), 403),
        ("another site's page on this address", upgrade_request(port, "/ws", [f"Origin: http://evil.example:{port}"]), 403),
        ("a rebound host name", get("/status").replace(host.encode(), f"Host: evil.example:{port}".encode()), 403),
        ("no Host", b"GET /status HTTP/1.1\r\n\r\n", 400),
        ("oversized headers", get("/status", "X-Filler: " + "a" * 9000), 431),
        ("too many headers", get("/status", *[f"X-{i}: {i}" for i in range(100)]), 431),
        ("oversized request line", get("/" + "a" * 5000), 414),
        ("not HTTP", b"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03" + b"\r\n\r\n", 400),
        ("HTTP/2 preface", b"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", 505),
        ("folded header", get("/status", "X-A: 1", " folded"), 400),
        ("a body after a GET", get("/status") + b"second request", 400),
        ("upgrade without a key", get("/ws", "Upgrade: websocket", "Connection: Upgrade", "Sec-WebSocket-Version: 13"), 400),
        ("upgrade of another version", upgrade_request(port).replace(b"Version: 13", b"Version: 8"), 426),
        ("/ws without an upgrade", get("/ws"), 426),
        ("upgrade elsewhere", upgrade_request(port, "/status"), 400),
        ("path traversal", get("/../../../../etc/passwd"), 404),
        ("encoded traversal", get("/%2e%2e/%2e%2e/etc/passwd"), 404),
        ("traversal behind a served path", get("/dygraph.min.js/../../../../etc/passwd"), 404),
        ("the plotting library's folder", get("/dygraph.min.js%00.css"), 404),
        ("a file of the source tree", get("/serve/page/live.js"), 404),
        ("POST", b"POST /status HTTP/1.1\r\n" + host.encode() + b"\r\nContent-Length: 2\r\n\r\n", 405),
        ("absolute URL", b"GET http://127.0.0.1/status HTTP/1.1\r\n" + host.encode() + b"\r\n\r\n", 400),
        ("HTTP/0.9", b"GET /status\r\n\r\n", 400),
    ]


def test_hostile_requests_get_their_status_and_the_stream_goes_on():
    server = Server("--source=test", "--interval=20")
    try:
        wait_until("lines", lambda: server.status()["lines"] > 5)
        rss_before = server.rss_kib()
        refusals = 0
        for name, request, wanted in hostile_cases(server.port, server.token):
            got = status_of(raw_request(server.port, request))
            check(got == wanted, f"{name}: {got}, wanted {wanted}")
            refusals += wanted >= 400
        # Each refusal one line on stderr, with its status.
        told = lambda: [l for l in server.log if re.search(r" [45][0-9][0-9] ", l)]
        wait_until(f"{refusals} log lines, not\n" + "\n".join(server.log), lambda: len(told()) >= refusals)
        check(len(told()) == refusals, "\n".join(server.log))
        # The client's bytes are told as sent, escaped, never interpreted.
        check(any("GET /%2e%2e/%2e%2e/etc/passwd HTTP/1.1 404" in l for l in server.log), "\n".join(server.log))
        check(all(l.isascii() and l.isprintable() for l in server.log), "\n".join(server.log))

        client = RawWebSocket(server.port)
        client.receive_json()
        client.send(b"\x00\x01binary", opcode=2)
        check("binary" in client.reply().get("error", ""), "binary frame not refused")
        for bad in ("{not json", "[1,2]", '"stop"', "{}", '{"command": "\\u001b[2J\\nforged line"}'):
            client.send(bad)
            check("error" in client.reply(), f"{bad!r} not refused")
        client.send("x" * 70000)  # beyond the bound on a message: the server closes
        deadline = time.monotonic() + 5
        try:
            while time.monotonic() < deadline:
                client.receive_json()
            check(False, "the server went on with a client that sent 70000 bytes at once")
        except (EOFError, ConnectionResetError):
            pass

        # A thousand connections opened and dropped, half of them mid-head.
        for batch in range(10):
            socks = [socket.create_connection(("127.0.0.1", server.port)) for _ in range(100)]
            for i, s in enumerate(socks):
                if i % 2:
                    s.sendall(b"GET /status HTTP/1.1\r\nHost: 127.0")
            for s in socks:
                s.close()
        # While the flood is being let go, more than 64 heads at once get
        # 503; then the server answers as before.
        wait_until("the server answering again", lambda: http_get(server.port, "/status")[0] == 200)
        lines = server.status()["lines"]
        wait_until("the stream going on", lambda: server.status()["lines"] > lines + 10)
        growth = server.rss_kib() - rss_before
        check(growth < 20_000, f"resident memory grew by {growth} KiB")
        check(server.running(), "the server died")
        # Qt's own warnings, not the server's lines: the token it tells, made
        # of random letters, may hold "Qt" itself.
        own = ("dunel serve: ", "listening on ")
        qt = [l for l in server.log if not l.startswith(own) and any(m in l for m in ("Qt", "QObject", "QSocket"))]
        check(not qt, "\n".join(server.log))
    finally:
        server.stop()


def test_a_head_that_never_ends_is_answered_408():
    server = Server("--source=test")
    try:
        with socket.create_connection(("127.0.0.1", server.port), timeout=20) as s:
            s.sendall(b"GET / HTTP/1.1\r\n")
            started = time.monotonic()
            for _ in range(5):
                s.sendall(b"X: 1\r\n")
                time.sleep(0.2)
            answer = s.recv(4096)
            check(status_of(answer) == 408, f"answer {answer[:60]!r}")
            check(time.monotonic() - started < 15, "the answer came late")
    finally:
        server.stop()


if __name__ == "__main__":
    main([
        test_help_and_bad_options,
        test_feed_is_the_metadata_then_the_lines_of_dunel_profile,
        test_refusals_are_those_of_dunel_profile,
        test_lines_published_to_mqtt_are_those_the_clients_get,
        test_commands_need_the_token_and_steer_the_stream,
        test_thirty_two_clients_a_stalled_one_dropped_and_a_33rd_refused,
        test_beyond_loopback_the_token_is_needed_to_read,
        test_hostile_requests_get_their_status_and_the_stream_goes_on,
        test_a_head_that_never_ends_is_answered_408,
    ])
