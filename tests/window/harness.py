"""Drives the real dunel binary on a private Xvfb server, as a user would.

Each script gets its own X server (Xvfb picks a free display number and
reports it through -displayfd), its own temporary directory, and kills every
process it started by id when it ends. There is no window manager, so the
windows land at the geometry the program asks for and the pixels read back
from the root window are the program's own.

Set DUNEL_WINDOW_KEEP=1 to keep the screenshots of a passing run too, and
DUNEL_WINDOW_SOURCE=/dev/videoN to run on a camera instead of the test pattern.
Only the Python standard library is used; pictures are read as binary PPM
from ImageMagick's import (screen) and convert (clipboard PNG).
"""

import ctypes
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# The runner every test script here shares sits one folder up.
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from case_runner import Failure, check, run_cases  # noqa: E402

SCREEN_W, SCREEN_H = 1024, 768

# Client areas on the screen (x, y, width, height), and where Form1's controls
# sit inside its client area (the stored layout: twips / 15).
FORM1 = (4, 25, 345, 678)
FORM2 = (359, 28, 346, 283)
FORM1_TITLE = "Form1 (dunel Ver0.1)"
FORM2_TITLE = "Form2"
CONTROLS = {
    "Check1": (133, 350, 62, 14),
    "Text2": (200, 329, 48, 18),
    "Text1": (198, 309, 49, 19),
    "Command5": (0, 345, 55, 20),
    "Combo1": (0, 285, 340, 20),
    "Command4": (0, 326, 55, 19),
    "Command3": (-1, 307, 55, 19),
    "Command2": (56, 326, 57, 19),
    "Command1": (56, 345, 57, 20),
    "VideoCap1": (8, 377, 328, 280),
    "Label1": (130, 313, 56, 14),
}
PLOT_W, PLOT_H = 321, 281  # columns 0..320, rows 0..280
PROFILE_ROW = 120
PLOT_BASE = 280

RED = (255, 0, 0)
BLACK = (0, 0, 0)


def wait_until(what, probe, timeout=15.0, interval=0.1):
    """Polls probe() until it returns something truthy; fails after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        result = probe()
        if result:
            return result
        if time.monotonic() >= deadline:
            raise Failure(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


def holds(what, probe, duration=1.0, interval=0.1):
    """Fails if probe() turns falsy at any poll within duration seconds."""
    deadline = time.monotonic() + duration
    while time.monotonic() < deadline:
        check(probe(), f"{what} stopped holding")
        time.sleep(interval)
    check(probe(), f"{what} stopped holding")


def _die_with_parent():
    # A test killed by ctest's timeout must not leave an X server behind.
    libc = ctypes.CDLL(None)
    PR_SET_PDEATHSIG = 1
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def stop(proc, timeout=10):
    """Ends proc if it still runs: asked first, killed when it does not go."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def _tool(name):
    # Prefer Debian's own binaries: /usr/local may hold look-alike wrappers.
    for candidate in (f"/usr/bin/{name}", shutil.which(name)):
        if candidate and os.access(candidate, os.X_OK):
            return candidate
    raise Failure(f"{name} is not installed (see tools/packages.txt)")


class Picture:
    """An RGB picture read from a binary PPM (P6, maxval 255)."""

    def __init__(self, width, height, data):
        self.width, self.height, self.data = width, height, data

    @classmethod
    def from_ppm(cls, blob):
        fields, pos = [], 0
        while len(fields) < 4:
            while blob[pos:pos + 1].isspace():
                pos += 1
            if blob[pos:pos + 1] == b"#":
                pos = blob.index(b"\n", pos) + 1
                continue
            end = pos
            while not blob[end:end + 1].isspace():
                end += 1
            fields.append(blob[pos:end])
            pos = end
        magic, width, height, maxval = fields[0], int(fields[1]), int(fields[2]), int(fields[3])
        if magic != b"P6" or maxval != 255:
            raise Failure(f"unexpected PPM header {fields!r}")
        pos += 1
        data = blob[pos:pos + width * height * 3]
        if len(data) != width * height * 3:
            raise Failure("truncated PPM")
        return cls(width, height, data)

    def __eq__(self, other):
        return (self.width, self.height, self.data) == (other.width, other.height, other.data)

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def crop(self, x, y, w, h):
        rows = [self.data[((y + r) * self.width + x) * 3:((y + r) * self.width + x + w) * 3] for r in range(h)]
        return Picture(w, h, b"".join(rows))


class Session:
    """One Xvfb server, and at most one dunel on it at a time."""

    def __init__(self, dunel, name):
        self.dunel = dunel
        self.name = name
        self.tmp = tempfile.mkdtemp(prefix=f"dunel-window-{name}-")
        self.xvfb = None
        self.app = None
        self.helpers = []
        self.shots = 0
        self.runs = 0
        self.tools = {t: _tool(t) for t in ("Xvfb", "xdotool", "xclip", "import", "convert", "xwininfo", "xprop")}
        self._start_xvfb()
        runtime = os.path.join(self.tmp, "runtime")
        os.mkdir(runtime, 0o700)
        self.env = dict(os.environ)
        for key in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORMTHEME", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS",
                    "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_FONT_DPI", "XAUTHORITY"):
            self.env.pop(key, None)
        # Settings the program keeps (the profile window's) stay in the run's
        # own directory, never the user's.
        self.env.update(DISPLAY=self.display, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=runtime,
                        QT_ENABLE_HIGHDPI_SCALING="0", XDG_CONFIG_HOME=os.path.join(self.tmp, "config"),
                        # File dialogs open in the home folder: the run's own.
                        HOME=self.tmp)

    # ---- processes ---------------------------------------------------------

    def _start_xvfb(self):
        read_end, write_end = os.pipe()
        log = open(os.path.join(self.tmp, "xvfb.log"), "wb")
        self.xvfb = subprocess.Popen(
            [self.tools["Xvfb"], "-displayfd", str(write_end), "-screen", "0", f"{SCREEN_W}x{SCREEN_H}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=log, stderr=log,
            preexec_fn=_die_with_parent)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 30
        while not number.endswith(b"\n"):
            left = deadline - time.monotonic()
            ready, _, _ = select.select([read_end], [], [], max(left, 0))
            if not ready:
                break
            chunk = os.read(read_end, 64)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if not number.strip():
            raise Failure("Xvfb did not report its display number; see " + log.name)
        self.display = ":" + number.decode().strip()

    def start_dunel(self, *args, default_device=False, preexec=None):
        """Starts dunel on the test pattern (or DUNEL_WINDOW_SOURCE), or with
        default_device on whatever camera the system lists, and waits until
        the preview area shows something: a picture, or its own words.
        preexec runs in the child before dunel (limits, signal dispositions)."""
        check(self.app is None or self.app.poll() is not None, "dunel is already running")
        self.runs += 1
        self.log_path = os.path.join(self.tmp, f"dunel-{self.runs}.log")
        log = open(self.log_path, "wb")
        source = [] if default_device else [f"--source={os.environ.get('DUNEL_WINDOW_SOURCE', 'test')}"]
        def prepare():
            _die_with_parent()
            if preexec:
                preexec()

        self.app = subprocess.Popen([self.dunel, *source, *args], env=self.env, stdin=subprocess.DEVNULL,
                                    stdout=log, stderr=log, preexec_fn=prepare)
        def up():
            check(self.alive(), f"dunel exited with {self.app.returncode} while starting; see {self.log_path}")
            # The picture arrives once the event loop runs; the preview area
            # is black until then.
            return (self.visible_windows("^Form1 ") and self.visible_windows("^Form2$")
                    and self.region_has(self.screenshot(), "VideoCap1", lambda p: p != BLACK))

        wait_until("both windows and the first preview frame", up, timeout=30)
        return self.app

    def spawn(self, argv, stdin_bytes=None):
        """A helper program, stopped by id at the end if still running."""
        proc = subprocess.Popen(argv, env=self.env, stdin=subprocess.PIPE if stdin_bytes is not None else None,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=_die_with_parent)
        if stdin_bytes is not None:
            proc.stdin.write(stdin_bytes)
            proc.stdin.close()
        self.helpers.append(proc)
        return proc

    def alive(self):
        return self.app is not None and self.app.poll() is None

    def close(self):
        for proc in [*self.helpers, self.app, self.xvfb]:
            if proc is not None:
                stop(proc, timeout=5)

    def run(self, argv, **kwargs):
        return subprocess.run(argv, env=self.env, capture_output=True, timeout=30, **kwargs)

    # ---- the X server --------------------------------------------------------

    def xdotool(self, *args):
        result = self.run([self.tools["xdotool"], *[str(a) for a in args]])
        return result.stdout.decode(errors="replace")

    def visible_windows(self, pattern):
        """Ids of mapped windows whose name matches the regular expression."""
        out = self.xdotool("search", "--onlyvisible", "--name", pattern)
        return [int(w) for w in out.split()]

    def wait_for_window(self, title, timeout=30):
        pattern = "^" + "".join("\\" + c if c in ".()[]^$*+?|\\{}" else c for c in title) + "$"
        return wait_until(f"window '{title}'", lambda: self.visible_windows(pattern), timeout=timeout)[0]

    def window_title(self, window):
        return self.xdotool("getwindowname", window).rstrip("\n")

    def window_geometry(self, window):
        """Client area (x, y, width, height) on the screen, from xwininfo."""
        out = self.run([self.tools["xwininfo"], "-id", str(window)]).stdout.decode()
        fields = {}
        for line in out.splitlines():
            key, _, value = line.strip().partition(":")
            fields[key] = value.strip()
        return (int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]),
                int(fields["Width"]), int(fields["Height"]))

    def window_property(self, window, name):
        return self.run([self.tools["xprop"], "-id", str(window), name]).stdout.decode()

    def screenshot(self, keep=None):
        blob = self.run([self.tools["import"], "-window", "root", "-depth", "8", "ppm:-"]).stdout
        shot = Picture.from_ppm(blob)
        if keep:
            self.keep(shot, keep)
        return shot

    def keep(self, picture, label):
        """Saves a picture as PNG for whoever reads a failure report."""
        self.shots += 1
        path = os.path.join(self.tmp, f"{self.shots:02d}-{label}.png")
        ppm = b"P6\n%d %d\n255\n" % (picture.width, picture.height) + picture.data
        subprocess.run([self.tools["convert"], "ppm:-", path], input=ppm, capture_output=True, timeout=30)
        return path

    def clipboard_targets(self):
        result = self.run([self.tools["xclip"], "-selection", "clipboard", "-t", "TARGETS", "-o"])
        return result.stdout.decode(errors="replace").split()

    def clipboard_image(self):
        png = self.run([self.tools["xclip"], "-selection", "clipboard", "-t", "image/png", "-o"]).stdout
        check(png.startswith(b"\x89PNG"), f"clipboard image/png is not a PNG ({png[:16]!r})")
        ppm = subprocess.run([self.tools["convert"], "png:-", "-depth", "8", "ppm:-"], input=png,
                             capture_output=True, timeout=30).stdout
        return Picture.from_ppm(ppm)

    def send_close_request(self, window):
        """What a window manager's close box does: WM_DELETE_WINDOW."""
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        x11.XFlush.argtypes = x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                        ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                        ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                        ("l", ctypes.c_long * 5), ("pad", ctypes.c_long * 24)]

        dpy = x11.XOpenDisplay(self.display.encode())
        check(dpy, f"cannot open display {self.display}")
        try:
            event = ClientMessage()
            event.type = 33  # ClientMessage
            event.window = window
            event.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
            event.format = 32
            event.l[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
            event.l[1] = 0  # CurrentTime
            check(x11.XSendEvent(dpy, window, 0, 0, ctypes.byref(event)), "XSendEvent failed")
            x11.XFlush(dpy)
        finally:
            x11.XCloseDisplay(dpy)

    # ---- acting as the user --------------------------------------------------

    def screen_rect(self, control):
        x, y, w, h = CONTROLS[control]
        return FORM1[0] + x, FORM1[1] + y, w, h

    def click(self, control, dx=None, dy=None, repeat=1):
        x, y, w, h = self.screen_rect(control)
        px = x + (w // 2 if dx is None else dx)
        py = y + (h // 2 if dy is None else dy)
        # No --sync: it never returns when the pointer is already there, and
        # the server delivers the click after the move anyway.
        self.xdotool("mousemove", px, py, "click", "--repeat", repeat, "--delay", 60, 1)

    def hover(self, control):
        """Glides the pointer onto the control and rests there; Qt opens
        tooltips only for a pointer that moved within the widget."""
        x, y, w, h = self.screen_rect(control)
        for step in range(8, -1, -1):
            self.xdotool("mousemove", x + w // 2 + 4 * step, y + h // 2 - 2 * step)
            time.sleep(0.05)

    def select_all_and_type(self, control, text):
        self.click(control)
        self.xdotool("key", "--clearmodifiers", "ctrl+a")
        self.xdotool("type", "--delay", 40, "--", text)

    # ---- reading the screen --------------------------------------------------

    def region(self, shot, control):
        return shot.crop(*self.screen_rect(control))

    def region_has(self, shot, control, test):
        area = self.region(shot, control)
        return any(test(area.pixel(x, y)) for y in range(area.height) for x in range(area.width))

    def form2_area(self, shot):
        return shot.crop(*FORM2)

    def plot_area(self, shot):
        return shot.crop(FORM1[0], FORM1[1], PLOT_W, PLOT_H)


def changes(session, area, times=2, timeout=20, gap=0.15):
    """Waits until area(screenshot) has changed `times` times in a row."""
    previous = area(session.screenshot())
    for n in range(times):
        def changed():
            nonlocal previous
            now = area(session.screenshot())
            if now != previous:
                previous = now
                return True
            return False
        wait_until(f"change {n + 1} of {times}", changed, timeout=timeout, interval=gap)


def settles(session, area, still_for=1.2, timeout=20, gap=0.3):
    """Waits until area(screenshot) stays identical for still_for seconds and
    returns the last screenshot."""
    deadline = time.monotonic() + timeout
    shot = session.screenshot()
    since, previous = time.monotonic(), area(shot)
    while True:
        time.sleep(gap)
        shot = session.screenshot()
        now = area(shot)
        if now != previous:
            since, previous = time.monotonic(), now
        elif time.monotonic() - since >= still_for:
            return shot
        if time.monotonic() >= deadline:
            session.keep(shot, "never-settled")
            raise Failure(f"screen area still changing after {timeout:.0f} s")


def main(cases):
    """Runs each case(session) on a fresh dunel, on one X server per script."""
    if len(sys.argv) != 2:
        sys.exit(f"usage: {sys.argv[0]} PATH_TO_DUNEL")
    dunel = os.path.abspath(sys.argv[1])
    name = os.path.splitext(os.path.basename(sys.argv[0]))[0]
    session = Session(dunel, name)

    def run(case):
        if not getattr(case, "starts_itself", False):
            session.start_dunel()
        case(session)

    def keep_evidence(case):
        try:
            print("  screenshot:", session.keep(session.screenshot(), f"{case.__name__}-failure"))
        except Exception as e:  # the X server itself may be the fault
            print("  no screenshot:", e)
        print("  dunel log:", session.log_path)

    def stop_dunel(case):
        if session.app is not None:
            stop(session.app)

    try:
        failed = run_cases(cases, run, on_failure=keep_evidence, after=stop_dunel)
    finally:
        session.close()
    if failed or os.environ.get("DUNEL_WINDOW_KEEP"):
        print(f"artifacts kept in {session.tmp}")
    else:
        shutil.rmtree(session.tmp, ignore_errors=True)
    sys.exit(1 if failed else 0)
