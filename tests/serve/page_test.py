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

from harness import instrument_store
from harness.cases import Failure, check, wait_until
from harness.processes import die_with_parent, stop, tool
from harness.profile import main
from harness.serve import DUNEL, ENV, RawWebSocket, Server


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


# The laser on the simulated spectrometer, whose stored calibration runs the
# other way across the sensor (779.375 nm at column 0, 380 nm at column 639):
# on its wavelength axis the line is drawn mirrored, far from where a column
# axis would put it.
LASER = ["--source=spectrum:laser:532+a,gamma=linear,noise=0", "--interval=50", "--columns=0-639", "--channel=max"]

CALIBRATED = """(async () => {
  await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));
  const box = document.getElementById("profile").getBoundingClientRect();
  return JSON.stringify({line: page.shown, area: page.profile.getArea(), left: box.left, top: box.top,
                         nm: page.metadata.wavelength_nm, label: page.profile.getOption("xlabel")});
})()"""


async def shown_calibrated(server, browser):
    async with websockets.connect(browser.page_socket, max_size=None) as ws:
        await browser.call(ws, "Page.enable")
        await browser.call(ws, "Page.navigate", url=f"http://127.0.0.1:{server.port}/")
        deadline = time.monotonic() + 30
        while not await browser.evaluate(ws, "typeof page !== 'undefined' && page.profile !== null && page.shown !== null"):
            check(time.monotonic() < deadline, "the page drew no spectrum in 30 s")
            await asyncio.sleep(0.2)
        shown = json.loads(await browser.evaluate(ws, CALIBRATED))
        png = base64.b64decode((await browser.call(ws, "Page.captureScreenshot", format="png"))["data"])
    return shown, Image.open(io.BytesIO(png)).convert("RGB")


def test_a_calibrated_spectrum_is_drawn_on_its_wavelengths():
    with tempfile.TemporaryDirectory() as config:
        env = instrument_store.private(ENV, instrument_store.calibrated(config, first_nm=779.375, last_nm=380))
        # Carries the old calibration into the store before the server starts.
        subprocess.run([DUNEL, "profile", "--count=1", *LASER], env=env, capture_output=True, timeout=60, check=True)
        server = Server(*LASER, env=env)
        browser = Browser(os.path.join(config, "chromium"))
        try:
            shown, picture = asyncio.run(shown_calibrated(server, browser))
        finally:
            browser.stop()
            server.stop()
    nm, values, area = shown["nm"], shown["line"]["values"], shown["area"]
    check(shown["label"] == "wavelength (nm)" and len(nm) == 640 and nm[0] > nm[-1], f"{shown['label']}, {nm[:2]}")
    # Where the values put the line's top: the middle of its highest samples,
    # at their wavelength.
    top = max(values)
    highest = [i for i, v in enumerate(values) if v == top]
    line_nm = sum(nm[i] for i in highest) / len(highest)
    low, high = min(nm), max(nm)
    x = shown["left"] + area["x"] + (line_nm - low) / (high - low) * area["w"]
    y = shown["top"] + area["y"] + (255 - top) / 255 * area["h"]
    by_column = shown["left"] + area["x"] + sum(highest) / len(highest) / 639 * area["w"]
    check(abs(x - by_column) > 100, "the fixture does not tell a wavelength axis from a column axis")
    # Where the picture puts it: the highest red pixels of the plot.
    left, right = round(shown["left"] + area["x"]), round(shown["left"] + area["x"] + area["w"])
    upper, lower = round(shown["top"] + area["y"]) - 3, round(shown["top"] + area["y"] + area["h"])
    red = [(py, px) for px in range(left, right) for py in range(upper, lower) if is_trace(picture.getpixel((px, py)))]
    check(red, "no trace in the screenshot")
    drawn_y = min(py for py, _ in red)
    drawn_x = [px for py, px in red if py <= drawn_y + 1]
    drawn_x = sum(drawn_x) / len(drawn_x)
    check(abs(drawn_x - x) <= 3 and abs(drawn_y - y) <= 3,
          f"the line's top drawn at ({drawn_x:.0f}, {drawn_y}), its values put it at ({x:.0f}, {y:.0f})")


if __name__ == "__main__":
    main([test_the_page_draws_the_streamed_values_and_follows_them, test_a_calibrated_spectrum_is_drawn_on_its_wavelengths])
