"""`dunel profile` on the test VM's UVC camera (vm-run --uvc, uvcvideo over
dummy_hcd): the first camera is the capture node, not its metadata node; the
values are the camera's picture (a PPM the test gives it) in YUYV and MJPEG;
controls reach the camera in an order it takes; a stream with every tenth
JPEG cut short samples none of them and says how many it skipped."""

import os
import re
import subprocess
import tempfile

from harness.cases import check
from harness.profile import data_rows, main, run

CAMERA = os.environ["DUNEL_UVC_CAMERA"]
BASE = os.environ["DUNEL_UVC_CAMERA_CONF"]
LOG = "/run/dunel-vm/uvc/gadget.log"
WORK = tempfile.mkdtemp()
WIDTH, HEIGHT = 640, 480


def camera(*args):
    return subprocess.run([CAMERA, *args], capture_output=True, text=True, check=True, timeout=60).stdout.strip()


def red(x, y):
    """The test picture's red: a ramp across that turns back at the middle,
    higher on every row down, so a shifted or wrong row reads off."""
    return abs(x - WIDTH // 2) * 190 // (WIDTH // 2) + y // 8


def start(damage=0):
    """The camera again, showing the test picture; gives its capture node."""
    ppm = os.path.join(WORK, "picture.ppm")
    with open(ppm, "wb") as f:
        f.write(b"P6 %d %d 255\n" % (WIDTH, HEIGHT))
        f.write(bytes(v for y in range(HEIGHT) for x in range(WIDTH) for v in (red(x, y), 90, 160)))
    conf = os.path.join(WORK, "camera.conf")
    with open(BASE) as base, open(conf, "w") as out:
        out.writelines(line for line in base if not line.startswith(("picture", "damage")))
        out.write(f"picture {ppm}\ndamage {damage}\n")
    camera("stop")
    return camera("start", conf)


def log_lines():
    with open(LOG) as f:
        return f.read().splitlines()


def test_the_first_camera_is_the_capture_node_and_the_values_are_its_picture():
    node = start()
    result = run("--count=2", "--interval=200", timeout=60)
    check(result.returncode == 0, f"exit {result.returncode}: {result.stderr}")
    check(f"# node: {node}" in result.stdout, f"not the capture node {node}: {result.stdout[:300]!r}")
    for fmt, size in (("YUYV", "640x480"), ("MJPG", "640x480"), ("MJPG", "1280x720")):
        w, h = (int(v) for v in size.split("x"))
        row = 300 * h // HEIGHT
        result = run(f"--source={node}", f"--pixel-format={fmt}", f"--size={size}", f"--row={row}",
                     f"--columns=0-{w - 1}", "--count=3", "--interval=100", timeout=60)
        check(result.returncode == 0, f"{fmt} {size}: exit {result.returncode}: {result.stderr}")
        for fields in data_rows(result.stdout, w):
            values = [float(v) for v in fields[3:]]
            # The camera scales by nearest neighbour from the 640x480 picture.
            want = [red(x * WIDTH // w, row * HEIGHT // h) for x in range(w)]
            off = [x for x in range(w) if abs(values[x] - want[x]) > 6]
            check(len(off) <= w // 100, f"{fmt} {size}: {len(off)} columns off the picture, e.g. "
                  f"{[(x, values[x], want[x]) for x in off[:5]]}")


def test_controls_reach_the_camera_in_an_order_it_takes():
    node = camera("node")
    before = len(log_lines())
    # The exposure time first on the command line would meet auto-exposure
    # still on: the command line's order is the user's, and is kept.
    result = run(f"--source={node}", "--control=auto_exposure=manual_mode", "--control=exposure_time_absolute=250",
                 "--control=gain=60", "--count=1", timeout=60)
    check(result.returncode == 0, f"exit {result.returncode}: {result.stderr}")
    received = log_lines()[before:]
    for line in ("set auto_exposure 1", "set exposure_time_absolute 250", "set gain 60"):
        check(line in received, f"the camera did not receive {line!r}: {received}")
    check(received.index("set auto_exposure 1") < received.index("set exposure_time_absolute 250"), received)


def test_damaged_jpegs_are_not_sampled_and_their_count_is_reported():
    node = start(damage=10)
    before = len(log_lines())
    # Row 440 is below the cut at three fifths: a damaged frame decoded
    # anyway would read grey there. Twelve seconds: past an episode's longest.
    result = run(f"--source={node}", "--pixel-format=MJPG", "--size=640x480", "--row=440", f"--columns=0-{WIDTH - 1}",
                 "--duration=12", "--interval=100", timeout=90)
    check(result.returncode == 0, f"exit {result.returncode}: {result.stderr}")
    want = [red(x, 440) for x in range(WIDTH)]
    rows = data_rows(result.stdout, WIDTH)
    check(len(rows) >= 60, f"{len(rows)} lines")
    for fields in rows:
        values = [float(v) for v in fields[3:]]
        off = sum(abs(values[x] - want[x]) > 8 for x in range(WIDTH))
        check(off <= WIDTH // 100, f"a line with {off} columns off the picture: frame {fields[2]}")
    damaged = sum(line.startswith("damaged frame") for line in log_lines()[before:])
    reports = [line for line in result.stderr.splitlines() if "damaged" in line]
    check(damaged >= 20, f"the camera sent {damaged} damaged frames")
    check(len(reports) == 1, f"{len(reports)} reports of damaged frames: {result.stderr}")
    counted = int(re.search(r"(\d+) damaged frame", reports[0]).group(1))
    check(0 < counted <= damaged, f"reported {counted} of {damaged}: {reports[0]}")
    print(f"the camera sent {damaged} damaged frames; reported: {reports[0]}")


if __name__ == "__main__":
    main([test_the_first_camera_is_the_capture_node_and_the_values_are_its_picture,
          test_controls_reach_the_camera_in_an_order_it_takes,
          test_damaged_jpegs_are_not_sampled_and_their_count_is_reported])
