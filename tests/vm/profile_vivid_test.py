"""`dunel profile` on vivid's /dev/video0 inside the test VM: the values are
the driver's picture, controls go in by their V4L2 names, and an unplug ends
the stream with exit 1 after whole lines."""

import os
import subprocess
import tempfile
import time

from harness import vivid
from harness.cases import check
from harness.profile import DUNEL, ENV, data_rows, main, run

DEVICE = vivid.DEVICE
WIDTH, HEIGHT = 640, 360


def profile(*args, timeout=60):
    return run(f"--source={DEVICE}", f"--size={WIDTH}x{HEIGHT}", *args, timeout=timeout)


def driver_frame_row(row):
    """Row `row` of one frame as GStreamer's own v4l2src and videoconvert
    deliver it, RGB triplets: the reference dunel's values are held to."""
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "frame.rgb")
        subprocess.run(["gst-launch-1.0", "-q", "v4l2src", f"device={DEVICE}", "num-buffers=3", "!",
                        f"video/x-raw,width={WIDTH},height={HEIGHT}", "!", "videoconvert", "!",
                        "video/x-raw,format=RGB", "!", "multifilesink", f"location={path}"], check=True, timeout=60)
        with open(path, "rb") as f:
            data = f.read()
    check(len(data) == WIDTH * HEIGHT * 3, f"a frame of {len(data)} bytes")
    start = row * WIDTH * 3
    return [tuple(data[start + 3 * x:start + 3 * x + 3]) for x in range(WIDTH)]


def test_values_follow_the_drivers_colour_bars():
    # Row 200: below vivid's text overlay, inside its colour bars.
    reference = driver_frame_row(200)
    result = profile("--row=200", f"--columns=0-{WIDTH - 1}", "--count=3", "--interval=100")
    check(result.returncode == 0, f"exit {result.returncode}: {result.stderr}")
    check(f"# node: {DEVICE}" in result.stdout, f"metadata: {result.stdout[:400]!r}")
    for fields in data_rows(result.stdout, WIDTH):
        values = [float(v) for v in fields[3:]]
        off = [x for x in range(WIDTH) if abs(values[x] - reference[x][0]) > 6]
        check(len(off) <= WIDTH // 50, f"{len(off)} columns differ from the driver's picture, e.g. {off[:10]}")
    levels = sorted({round(r[0] / 32) for r in reference})
    check(len(levels) >= 2, f"the reference row is flat: {levels}")


def test_controls_by_name_change_the_picture():
    # vivid's "Test Pattern" menu, by entry name: a red field, then a white one.
    for entry, channel, expected in (("100_red", "red", 255), ("100_red", "green", 0), ("100_white", "blue", 255)):
        result = profile(f"--control=test_pattern={entry}", f"--channel={channel}", "--row=200", "--count=2",
                         "--columns=100-110")
        check(result.returncode == 0, f"{entry}: exit {result.returncode}: {result.stderr}")
        for fields in data_rows(result.stdout, 11):
            check(all(abs(float(v) - expected) <= 6 for v in fields[3:]), f"{entry} {channel}: {fields[3:]}")
    refused = profile("--control=brightness=100000", "--count=1")
    check(refused.returncode == 2 and "brightness" in refused.stderr and len(refused.stderr.splitlines()) == 1,
          f"{refused}")
    profile("--control=test_pattern=75_colorbar", "--count=1")


def test_an_unplug_ends_it_with_exit_1_after_whole_lines():
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "out.csv")
        # stderr into a file: GStreamer's plugin scanner may hold a pipe open.
        with open(os.path.join(tmp, "err"), "w+") as err:
            proc = subprocess.Popen([DUNEL, "profile", f"--source={DEVICE}", f"--size={WIDTH}x{HEIGHT}",
                                     "--interval=50", f"--output={path}"], env=ENV, stdout=subprocess.DEVNULL,
                                    stderr=err)
            try:
                deadline = time.monotonic() + 30
                while time.monotonic() < deadline and proc.poll() is None:
                    if os.path.exists(path) and open(path).read().count("\n") >= 20:
                        break
                    time.sleep(0.1)
                check(proc.poll() is None, f"dunel ended early with {proc.returncode}: {open(err.name).read()!r}")
                vivid.set_control("disconnect", 1)
                proc.wait(timeout=30)
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
            message = open(err.name).read()
        check(proc.returncode == 1, f"exit {proc.returncode} after the unplug, stderr {message!r}")
        check(len(message.splitlines()) == 1 and message.startswith("dunel profile: "), f"stderr {message!r}")
        with open(path, encoding="utf-8") as f:
            written = data_rows(f.read(), 321)
        check(len(written) >= 10, f"only {len(written)} lines before the unplug")


if __name__ == "__main__":
    vivid.skip_without_camera()
    main([test_values_follow_the_drivers_colour_bars, test_controls_by_name_change_the_picture,
          test_an_unplug_ends_it_with_exit_1_after_whole_lines])
