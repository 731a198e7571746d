"""Picture and video files and the simulated spectrometer as sources, on the
real binary: `dunel profile` for the values, the window for its refusals.

Pictures are written here as PPM (known pixels) and turned into PNG and JPEG
by ImageMagick; a short video is made by gst-launch-1.0."""

import math
import os
import subprocess
import tempfile

from harness.cases import check
from harness.profile import DUNEL, ENV, main, run

WIDTH, HEIGHT = 360, 200


def values(args, columns):
    result = run(*args)
    check(result.returncode == 0, f"{args}: exit {result.returncode}, {result.stderr!r}")
    rows = [line.split(",") for line in result.stdout.splitlines() if line and line[0].isdigit()]
    check(rows, f"{args}: no lines: {result.stdout[-200:]!r}")
    for row in rows:
        check(len(row) == 3 + columns, f"{args}: a line of {len(row)} fields")
    return rows


def write_ppm(path):
    """A picture whose every pixel is known: red, green and blue ramps that
    differ from row to row."""
    pixels = bytearray()
    for y in range(HEIGHT):
        for x in range(WIDTH):
            pixels += bytes(((x * 255) // (WIDTH - 1), (y * 255) // (HEIGHT - 1), ((x + 3 * y) * 7) % 256))
    with open(path, "wb") as f:
        f.write(b"P6 %d %d 255\n" % (WIDTH, HEIGHT) + bytes(pixels))
    return pixels


def decoded_ppm(path):
    raw = subprocess.run(["convert", path, "ppm:-"], capture_output=True, check=True).stdout
    # "P6\nW H\n255\n" then the pixels
    header_end = 0
    for _ in range(3):
        header_end = raw.index(b"\n", header_end) + 1
    return raw[header_end:]


def row_of(pixels, y, channel):
    return [pixels[(y * WIDTH + x) * 3 + channel] for x in range(WIDTH)]


def test_a_png_and_a_jpeg_deliver_their_rows():
    with tempfile.TemporaryDirectory() as tmp:
        ppm = os.path.join(tmp, "ramps.ppm")
        pixels = write_ppm(ppm)
        png, jpg = os.path.join(tmp, "ramps.png"), os.path.join(tmp, "ramps.jpg")
        subprocess.run(["convert", ppm, png], check=True)
        subprocess.run(["convert", ppm, "-quality", "95", jpg], check=True)
        jpeg_pixels = decoded_ppm(jpg)
        for row, channel, name in ((120, 0, "red"), (57, 1, "green"), (199, 2, "blue")):
            args = [f"--source={png}", f"--row={row}", f"--columns=0-{WIDTH - 1}", f"--channel={name}", "--count=2"]
            for line in values(args, WIDTH):
                check([int(v) for v in line[3:]] == row_of(pixels, row, channel), f"PNG row {row} {name}: {line[:8]}")
            # Another decoder: within its rounding.
            args[0] = f"--source={jpg}"
            got = [int(v) for v in values(args, WIDTH)[0][3:]]
            worst = max(abs(a - b) for a, b in zip(got, row_of(jpeg_pixels, row, channel)))
            check(worst <= 3, f"JPEG row {row} {name}: {worst} levels from ImageMagick's decode")
        # Format offers the natural size, and frames keep coming at 30 a second.
        lines = values([f"--source={png}", "--interval=100", "--count=6", "--columns=0-0"], 1)
        sequences = [int(line[2]) for line in lines]
        check(sequences[-1] - sequences[0] >= 10, f"a still picture is not delivered as a stream: {sequences}")
        check(run(f"--source={png}", "--size=640x480", "--count=1").returncode == 2, "a size the picture lacks")
        # A name that is not valid text reaches the system as its bytes.
        odd = os.path.join(os.fsencode(tmp), b"ramps \xff.png")
        os.link(png, odd)
        result = subprocess.run([DUNEL, "profile", b"--source=" + odd, "--row=120", f"--columns=0-{WIDTH - 1}",
                                 "--count=1"], env=ENV, capture_output=True, timeout=30)
        rows = [line.split(b",") for line in result.stdout.splitlines() if line[:1].isdigit()]
        check(result.returncode == 0 and rows and [int(v) for v in rows[0][3:]] == row_of(pixels, 120, 0),
              f"a non-UTF-8 file name: exit {result.returncode}, {result.stderr!r}")


def test_a_video_loops_past_its_end():
    with tempfile.TemporaryDirectory() as tmp:
        clip = os.path.join(tmp, "clip.avi")
        # 10 frames at 30 per second: a third of a second.
        subprocess.run(["gst-launch-1.0", "-q", "videotestsrc", "num-buffers=10", "pattern=ball", "!",
                        "video/x-raw,width=320,height=240,framerate=30/1", "!", "jpegenc", "!", "avimux", "!",
                        "filesink", f"location={clip}"], check=True, timeout=60)
        lines = values([f"--source={clip}", "--interval=100", "--count=15", "--columns=0-319"], 320)
        sequences = [int(line[2]) for line in lines]
        check(sequences[-1] > 25, f"the video stopped at its end: {sequences}")
        check(sequences == sorted(sequences), f"frames out of order: {sequences}")


def test_paths_that_are_no_source_are_one_line_and_exit_2():
    with tempfile.TemporaryDirectory() as tmp:
        ppm = os.path.join(tmp, "p.ppm")
        write_ppm(ppm)
        good = os.path.join(tmp, "good.png")
        subprocess.run(["convert", ppm, good], check=True)
        at = lambda name: os.path.join(tmp, name)  # noqa: E731
        cases = {"directory": (tmp, "is a directory"), "text": (at("text.txt"), "not a picture or video"),
                 "truncated": (at("cut.png"), "cannot be read as a picture"), "empty": (at("empty.png"), "is empty"),
                 "fifo": (at("pipe"), "not read"), "missing": ("missing.png", "unknown source")}
        with open(os.path.join(tmp, "text.txt"), "w") as f:
            f.write("no picture here\n")
        with open(good, "rb") as f, open(os.path.join(tmp, "cut.png"), "wb") as cut:
            cut.write(f.read()[:400])
        open(os.path.join(tmp, "empty.png"), "wb").close()
        os.mkfifo(os.path.join(tmp, "pipe"))
        for name, (target, reason) in cases.items():
            for command in ([DUNEL, f"--source={target}"], [DUNEL, "profile", f"--source={target}", "--count=1"]):
                result = subprocess.run(command, env=ENV, capture_output=True, text=True, timeout=20)
                lines = result.stderr.splitlines()
                check(result.returncode == 2 and len(lines) == 1 and reason in lines[0],
                      f"{name} with {command[1]}: exit {result.returncode}, stderr {result.stderr!r}")


def blue_peak(values_, guess):
    best = max(range(guess - 3, guess + 4), key=lambda x: values_[x])
    a, b, c = (math.log(max(1, values_[x])) for x in (best - 1, best, best + 1))
    return best + 0.5 * (a - c) / (a - 2 * b + c)


def expected_column(start, step, quad, nm, width=1920):
    lo, hi = 0.0, float(width)
    sign = 1 if step > 0 else -1
    for _ in range(200):
        mid = (lo + hi) / 2
        if (start + step * mid + quad * mid * mid - nm) * sign < 0:
            lo = mid
        else:
            hi = mid
    return (lo + hi) / 2


def test_simulated_lines_lie_where_the_dispersion_puts_them():
    for start, step, quad in ((380, 0.625, 0), (780, -0.625, 0), (360, 0.5, 0.0001), (700, -0.5, -0.0001)):
        spectrum = f"spectrum:hg,start={start},step={step},quad={quad},fwhm=3,noise=0,gamma=linear"
        line = values([f"--source={spectrum}", "--channel=blue", "--columns=0-639", "--count=1"], 640)[0]
        got = [int(v) for v in line[3:]]
        for nm in (404.6563, 435.8328):
            want = expected_column(start, step, quad, nm)
            found = blue_peak(got, round(want))
            check(abs(found - want) <= 0.1, f"{spectrum}: {nm} nm at column {found:.3f}, not {want:.3f}")


def test_simulated_4k_where_the_dispersion_keeps_its_direction_over_it():
    # A curved mapping that keeps running one way: mercury's blue lines at
    # columns 1743 and 1970, the second beyond any 1080p frame.
    start, step, quad = 200, 0.1, 0.00001
    spectrum = f"spectrum:hg,start={start},step={step},quad={quad},fwhm=3,noise=0,gamma=linear"
    line = values([f"--source={spectrum}", "--size=3840x2160", "--pixel-format=BGRx", "--channel=blue",
                   "--columns=0-3839", "--count=1"], 3840)[0]
    got = [int(v) for v in line[3:]]
    for nm in (404.6563, 435.8328):
        want = expected_column(start, step, quad, nm, 3840)
        found = blue_peak(got, round(want))
        check(abs(found - want) <= 0.1, f"{spectrum} at 4K: {nm} nm at column {found:.3f}, not {want:.3f}")
    for pixels in ("YUYV", "MJPG"):
        values([f"--source={spectrum}", "--size=3840x2160", f"--pixel-format={pixels}", "--count=1"], 321)
    # One that turns back at column 3125: every size up to 1080p, never 4K,
    # and the refusal says why.
    turning = "--source=spectrum:hg,quad=-0.0001"
    values([turning, "--size=1920x1080", "--count=1"], 321)
    refused = run(turning, "--size=3840x2160", "--count=1")
    check(refused.returncode == 2 and len(refused.stderr.splitlines()) == 1
          and "3840 columns" in refused.stderr and "3840×2160 is not offered" in refused.stderr,
          f"4K of a mapping that turns back: exit {refused.returncode}, {refused.stderr!r}")


def test_simulated_exposure_clipping_tone_and_seed():
    base = "spectrum:d65,noise=0,stray=0"
    args = ["--channel=green", "--columns=0-639", "--count=1"]
    one = [int(v) for v in values([f"--source={base},gamma=linear", *args], 640)[0][3:]]
    two = [int(v) for v in values([f"--source={base},gamma=linear", *args,
                                    "--control=exposure_time_absolute=200"], 640)[0][3:]]
    far = [int(v) for v in values([f"--source={base},gamma=linear", *args,
                                    "--control=exposure_time_absolute=5000"], 640)[0][3:]]
    pairs = [(a, b) for a, b in zip(one, two) if a >= 5 and b < 255]
    check(len(pairs) > 300, f"too few columns to compare: {len(pairs)}")
    check(all(abs(b - 2 * a) <= 1.5 for a, b in pairs), f"not doubled: {[p for p in pairs if abs(p[1] - 2 * p[0]) > 1.5][:5]}")
    check(all(f == 255 for a, f in zip(one, far) if a >= 6), "a long exposure does not clip at 255")
    srgb = [int(v) for v in values([f"--source={base},gamma=srgb", *args], 640)[0][3:]]
    for a, s in zip(one, srgb):
        if a >= 20:
            lo, hi = ((a + d) / 255 for d in (-0.5, 0.5))
            encode = lambda v: 1.055 * v ** (1 / 2.4) - 0.055  # noqa: E731
            check(math.floor(255 * encode(lo)) <= s <= math.ceil(255 * encode(hi)), f"sRGB of {a} is {s}")
    # With noise, the same seed gives the same frame for the same place in the stream.
    # Frames close together, so that runs started at different moments of
    # the stream still share frame numbers on a loaded machine.
    noisy = ["--source=spectrum:cfl,seed=11", "--channel=green", "--columns=0-639", "--count=8", "--interval=40"]
    first = {line[2]: line[3:] for line in values(noisy, 640)}
    second = {line[2]: line[3:] for line in values(noisy, 640)}
    common = set(first) & set(second)
    check(common, f"no frame number in common: {sorted(first)} and {sorted(second)}")
    check(all(first[k] == second[k] for k in common), "the same seed gave different frames")
    other = {line[2]: line[3:] for line in values([noisy[0].replace("11", "12"), *noisy[1:]], 640)}
    shared = set(first) & set(other)
    check(shared, f"no frame number in common: {sorted(first)} and {sorted(other)}")
    check(all(first[k] != other[k] for k in shared), "another seed gave the same frames")


def test_simulated_settings_that_cannot_be_used_are_one_line_and_exit_2():
    cases = ["spectrum:", "spectrum:sodium", "spectrum:hg,colour=red", "spectrum:hg,step=0", "spectrum:hg,step=11",
             "spectrum:hg,gamma=dark", "spectrum:blackbody:20", "spectrum:laser:", "spectrum:hg,row"]
    for source in cases:
        for command in ([DUNEL, f"--source={source}"], [DUNEL, "profile", f"--source={source}", "--count=1"]):
            result = subprocess.run(command, env=ENV, capture_output=True, text=True, timeout=20)
            check(result.returncode == 2 and len(result.stderr.splitlines()) == 1,
                  f"{command[1:]}: exit {result.returncode}, stderr {result.stderr!r}")
    helped = subprocess.run([DUNEL, "--help"], env=ENV, capture_output=True, text=True, timeout=20).stdout
    for key in ("start=", "step=", "quad=", "row=", "height=", "tilt=", "fwhm=", "stray=", "gamma=", "noise=", "seed="):
        check(key in helped, f"--help does not list {key}")
    check(key in run("--help").stdout, "dunel profile --help does not list the keys")


if __name__ == "__main__":
    main([v for k, v in globals().items() if k.startswith("test_")])
