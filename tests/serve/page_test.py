"""The live page of `dunel serve --source=test` in headless Chromium (no
display): a screenshot shows the trace where the streamed values put it, and
the trace moves with the moving pattern."""

import asyncio
import base64
import io
import json
import os
import re
import subprocess
import tempfile
import threading
import time
import urllib.request

import websockets
from PIL import Image

from harness.cases import Failure, check, wait_until
from harness.processes import die_with_parent, stop, tool
from harness.profile import main
from harness.serve import RawWebSocket, Server


def is_trace(pixel):
    r, g, b = pixel[:3]
    return r > 180 and g < 110 and b < 110


class Browser:
    """Headless Chromium driven through its DevTools protocol on loopback."""

    def __init__(self, scratch):
        self.proc = subprocess.Popen(
            [tool("chromium"), "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
             "--remote-debugging-address=127.0.0.1", "--remote-debugging-port=0", f"--user-data-dir={scratch}",
             "--window-size=1000,800", "--force-device-scale-factor=1", "about:blank"],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, preexec_fn=die_with_parent)
        deadline = time.monotonic() + 60
        self.port = None
        while time.monotonic() < deadline and self.port is None:
            line = self.proc.stderr.readline()
            if not line:
                break
            match = re.search(r"DevTools listening on ws://127\.0\.0\.1:(\d+)/", line)
            if match:
                self.port = int(match.group(1))
        check(self.port, "Chromium did not say where DevTools listens")
        targets = json.load(urllib.request.urlopen(f"http://127.0.0.1:{self.port}/json/list", timeout=10))
        self.page_socket = next(t["webSocketDebuggerUrl"] for t in targets if t["type"] == "page")
        self.next_id = 0

    async def call(self, ws, method, **params):
        self.next_id += 1
        await ws.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = json.loads(await ws.recv())
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise Failure(f"{method}: {message['error']}")
                return message["result"]

    async def evaluate(self, ws, expression):
        result = await self.call(ws, "Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True)
        if "exceptionDetails" in result:
            raise Failure(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def stop(self):
        stop(self.proc)


# What the page shows now, paused, and where its plot area lies on the page.
SHOWN = """(async () => {
  if (!page.paused) document.getElementById("pause").click();
  await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));
  const box = document.getElementById("profile").getBoundingClientRect();
  return JSON.stringify({line: page.shown, area: page.profile.getArea(), left: box.left, top: box.top,
                         first: page.metadata.first_column, last: page.metadata.last_column});
})()"""


def expected_trace(shown):
    """Per screen column inside the plot, the row the values put the trace at,
    where the profile is flat around it (a step draws a vertical segment)."""
    area, first, last, values = shown["area"], shown["first"], shown["last"], shown["line"]["values"]
    trace = {}
    for i, value in enumerate(values):
        if value is None or i < 2 or i >= len(values) - 2 or values[i - 2:i + 3] != [value] * 5:
            continue
        x = shown["left"] + area["x"] + (first + i - first) / (last - first) * area["w"]
        y = shown["top"] + area["y"] + (255 - value) / 255 * area["h"]
        trace[round(x)] = y
    return trace


def drawn_rows(picture, shown, x):
    area = shown["area"]
    top, bottom = round(shown["top"] + area["y"]) - 3, round(shown["top"] + area["y"] + area["h"]) + 3
    return [y for y in range(top, bottom) if is_trace(picture.getpixel((x, y)))]


def check_trace(picture, shown, what):
    """Every flat stretch of the profile is drawn within 2 pixels of where
    its value puts it."""
    trace = expected_trace(shown)
    check(len(trace) > 100, f"{what}: only {len(trace)} flat columns to check")
    off = []
    for x, y in trace.items():
        rows = drawn_rows(picture, shown, x)
        if not rows or abs(sum(rows) / len(rows) - y) > 2:
            off.append((x, round(y), rows[:6]))
    check(len(off) <= len(trace) // 50, f"{what}: {len(off)} of {len(trace)} columns off the values, e.g. {off[:5]}")
    return trace


async def run_page(server, browser):
    async with websockets.connect(browser.page_socket, max_size=None) as ws:
        await browser.call(ws, "Page.enable")
        await browser.call(ws, "Page.navigate", url=f"http://127.0.0.1:{server.port}/")
        deadline = time.monotonic() + 30
        while not await browser.evaluate(ws, "typeof page !== 'undefined' && page.profile !== null && page.shown !== null"):
            check(time.monotonic() < deadline, "the page drew no profile in 30 s")
            await asyncio.sleep(0.2)
        facts = await browser.evaluate(ws, "document.getElementById('device').textContent + '|' + "
                                           "document.getElementById('format').textContent")
        check(facts.startswith("Test pattern|BGRx 640×480"), f"the page says {facts!r}")
        shots = []
        for _ in range(2):
            shown = json.loads(await browser.evaluate(ws, SHOWN))
            png = base64.b64decode((await browser.call(ws, "Page.captureScreenshot", format="png"))["data"])
            shots.append((shown, Image.open(io.BytesIO(png)).convert("RGB")))
            await browser.evaluate(ws, "document.getElementById('pause').click()")
            await asyncio.sleep(1.5)
        rate = await browser.evaluate(ws, "document.getElementById('lineRate').textContent")
        check(abs(float(rate) - 20) < 3, f"the page says {rate} lines per second at 50 ms")
    return shots


def test_the_page_draws_the_streamed_values_and_follows_them():
    # Luma: the bars' levels lie between black and white, not at the axes.
    server = Server("--source=test", "--interval=50", "--channel=luma", "--columns=0-639")
    with tempfile.TemporaryDirectory() as scratch:
        browser = Browser(scratch)
        try:
            # A client of the test's own, read all along (one that stops
            # reading is dropped).
            client = RawWebSocket(server.port)
            client.receive_json()
            feed = {}

            def read():
                try:
                    while True:
                        line = client.receive_json()
                        feed[line["time"]] = line
                except (OSError, EOFError):
                    pass

            reader = threading.Thread(target=read, daemon=True)
            reader.start()
            shots = asyncio.run(run_page(server, browser))
            wait_until("the shown lines in the feed", lambda: all(s["line"]["time"] in feed for s, _ in shots), 5)
            client.close()
            # What the page showed is what the feed sent.
            for shown, _ in shots:
                check(feed.get(shown["line"]["time"]) == shown["line"],
                      f"the page shows a line the feed did not send: {shown['line']['time']}")
            first = check_trace(shots[0][1], shots[0][0], "first screenshot")
            second = check_trace(shots[1][1], shots[1][0], "second screenshot")
            # The pattern moved: where the two lines put the trace apart, the
            # second picture follows the second line.
            moved = [x for x in first if x in second and abs(first[x] - second[x]) > 10]
            check(len(moved) > 20, f"the trace moved at only {len(moved)} columns between the screenshots")
            for x in moved:
                rows = drawn_rows(shots[1][1], shots[1][0], x)
                check(not any(abs(r - first[x]) < 3 for r in rows), f"column {x} still shows the old trace")
        finally:
            browser.stop()
            server.stop()


if __name__ == "__main__":
    main([test_the_page_draws_the_streamed_values_and_follows_them])
