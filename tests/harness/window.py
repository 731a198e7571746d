"""The real dunel binary on a private Xvfb server, driven as a user would.

Each script gets its own X server (Xvfb picks a free display number and
reports it through -displayfd), its own temporary directory, and kills every
process it started by id when it ends. There is no window manager, so the
windows land at the geometry the program asks for and the pixels read back
from the root window are the program's own.

Set DUNEL_WINDOW_KEEP=1 to keep the screenshots of a passing run too, and
DUNEL_WINDOW_SOURCE=/dev/videoN to run on a camera instead of the test pattern.
Pictures are read as binary PPM from ImageMagick's import (screen) and
convert (clipboard PNG).
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

from harness.cases import Failure, check, run_cases, wait_until
from harness.processes import die_with_parent, start_xvfb, stop
from harness.x11 import XClient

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


class Session(XClient):
    """One Xvfb server, and at most one dunel on it at a time."""

    def __init__(self, dunel, name):
        self.dunel = dunel
        self.name = name
        self.tmp = tempfile.mkdtemp(prefix=f"dunel-window-{name}-")
        self.app = None
        self.helpers = []
        self.shots = 0
        self.runs = 0
        self.xvfb, display = start_xvfb(SCREEN_W, SCREEN_H, open(os.path.join(self.tmp, "xvfb.log"), "wb"),
                                        options=("-noreset",))
        runtime = os.path.join(self.tmp, "runtime")
        os.mkdir(runtime, 0o700)
        env = dict(os.environ)
        for key in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORMTHEME", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS",
                    "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_FONT_DPI", "XAUTHORITY"):
            env.pop(key, None)
        # Settings the program keeps (the profile window's) stay in the run's
        # own directory, never the user's.
        env.update(DISPLAY=display, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=runtime,
                   QT_ENABLE_HIGHDPI_SCALING="0", XDG_CONFIG_HOME=os.path.join(self.tmp, "config"),
                   # File dialogs open in the home folder: the run's own.
                   HOME=self.tmp)
        super().__init__(env)

    # ---- processes ---------------------------------------------------------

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
            die_with_parent()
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
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=die_with_parent)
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

    # ---- the X server --------------------------------------------------------

    def wait_for_window(self, title, timeout=30):
        pattern = "^" + "".join("\\" + c if c in ".()[]^$*+?|\\{}" else c for c in title) + "$"
        return wait_until(f"window '{title}'", lambda: self.visible_windows(pattern), timeout=timeout)[0]

    def screenshot(self, keep=None):
        shot = super().screenshot()
        if keep:
            self.keep(shot, keep)
        return shot

    def keep(self, picture, label):
        """Saves a picture as PNG for whoever reads a failure report."""
        self.shots += 1
        return self.save_png(picture, os.path.join(self.tmp, f"{self.shots:02d}-{label}.png"))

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

    def right_click(self, x, y):
        self.xdotool("mousemove", x, y, "click", 3)

    def choose_file(self, title, path, replace=False):
        """Answers the program's file dialog: the name field has the focus.
        replace answers yes to the dialog's question whether to replace a file
        that exists."""
        # The dialog opens in the program's home, the run's folder: a bare name
        # then suffices. A typed folder path opens the name completer's popup,
        # which swallows the keys typed while it appears on a slow (sanitized) run.
        check(os.path.dirname(path) == self.tmp, f"{path} is not in the run's folder")
        dialog = self.wait_for_window(title, timeout=20)
        # A dialog that has just been mapped may still drop the first keys (seen
        # on a sanitized build): the name is typed twice, the second time over a
        # selection of the first, so what stays is the whole name.
        for _ in range(2):
            time.sleep(0.5)
            self.xdotool("key", "--clearmodifiers", "ctrl+a")
            self.xdotool("type", "--delay", 20, "--", os.path.basename(path))
        self.xdotool("key", "Return")
        if replace:
            time.sleep(1.0)
            self.xdotool("key", "--clearmodifiers", "alt+y")
        wait_until(f"the '{title}' dialog to close", lambda: dialog not in self.visible_windows(""), timeout=20)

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


def plot_and_form2(s):
    return lambda shot: (s.plot_area(shot), s.form2_area(shot))


def check_trace(s, shot):
    """The plot in shot is the red profile of Form2's row 120 in the same shot."""
    path = s.keep(shot, "trace")
    f1x, f1y = FORM1[:2]
    f2x, f2y = FORM2[:2]
    expected = [PLOT_BASE - shot.pixel(f2x + x, f2y + PROFILE_ROW)[0] for x in range(PLOT_W)]
    check(len(set(expected)) > 1, f"row {PROFILE_ROW} of Form2 is one flat colour: {path}")

    reds = [[] for _ in range(PLOT_W)]
    for x in range(PLOT_W):
        for y in range(PLOT_H):
            p = shot.pixel(f1x + x, f1y + y)
            if p == RED:
                reds[x].append(y)
            else:
                check(p == BLACK, f"plot pixel ({x}, {y}) is {p}, neither black nor pure red: {path}")
    # The box is exactly (0, 0)-(320, 280): the panel shows right and below it.
    for x, y in [(PLOT_W, 0), (PLOT_W, PLOT_H - 1), (0, PLOT_H), (PLOT_W - 1, PLOT_H)]:
        p = shot.pixel(f1x + x, f1y + y)
        check(p not in (BLACK, RED), f"plot box reaches ({x}, {y}): {path}")

    for x in range(PLOT_W):
        check(expected[x] in reds[x],
              f"column {x}: red {PLOT_BASE - expected[x]} in Form2 should be plotted at y={expected[x]}, "
              f"red rows are {reds[x]}: {path}")
        around = expected[max(0, x - 1):x + 2]
        stray = [y for y in reds[x] if not min(around) <= y <= max(around)]
        check(not stray, f"column {x}: red at {stray} lies off the segments through {around}: {path}")
    for x in range(PLOT_W - 1):
        lo, hi = sorted(expected[x:x + 2])
        covered = set(reds[x]) | set(reds[x + 1])
        gaps = [y for y in range(lo, hi + 1) if y not in covered]
        check(not gaps, f"segment from x={x} to x={x + 1} ({lo}..{hi}) misses rows {gaps}: {path}")


def run_stop_and_check(s, frame_size):
    """Runs a few ticks, stops, and checks the plot, Form2 and the clipboard
    against each other in one still screenshot."""
    before = s.screenshot()
    check(s.plot_area(before).pixel(10, 10) not in (BLACK, RED), "plot area drawn before the first tick")

    s.click("Command3")

    def plotted():
        plot = s.plot_area(s.screenshot())
        return plot.pixel(0, 0) == BLACK and RED in {plot.pixel(x, y) for x in range(PLOT_W) for y in range(PLOT_H)}

    wait_until("the plot box to turn black with a red trace", plotted, timeout=20)
    changes(s, s.form2_area, times=3)  # a few ticks with a moving picture

    s.click("Command4")
    shot = settles(s, plot_and_form2(s), still_for=1.0)

    check("image/png" in s.clipboard_targets(), f"clipboard offers {s.clipboard_targets()}")
    frame = s.clipboard_image()
    check((frame.width, frame.height) == frame_size,
          f"clipboard image is {frame.width}x{frame.height}, expected {frame_size[0]}x{frame_size[1]}")
    check_trace(s, shot)

    # Form2 shows the frame at its top-left at natural size, clipped to its
    # client area, and its own background beyond the frame.
    shown = s.form2_area(shot)
    background = s.screenshot().pixel(FORM1[0] + 340, FORM1[1] + 670)
    differing = 0
    for y in range(shown.height):
        for x in range(shown.width):
            inside = x < frame.width and y < frame.height
            differing += shown.pixel(x, y) != (frame.pixel(x, y) if inside else background)
    if differing:
        s.keep(frame, "clipboard")
    check(differing == 0, f"{differing} pixels of Form2 differ from the clipboard frame at its top-left")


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
