"""dunel on a Wayland desktop: Weston with XWayland. With no platform chosen
it runs on X11 through XWayland and says so once; on X11 its windows ask for
their stored places (which a Wayland client cannot) and the clipboard follows
X11's rules, not Wayland's focus-bound ones, so the cycle keeps grabbing while
another client has the focus. A platform the user chose is kept.

Weston runs on its X11 backend inside a private Xvfb, not headless: the
headless backend has no seat, and Weston 10's XWayland selection bridge then
crashes the compositor (weston_seat_set_selection on a null seat) as soon as
any X client takes the clipboard. The X11 backend gives Weston a real seat.
Clicks go through XWayland's XTEST; focus moves as Weston's shell moves it."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from harness.cases import check, run_cases, wait_until
from harness.processes import die_with_parent, start_xvfb, stop, tool
from harness.window import CONTROLS
from harness.x11 import XClient, png_size

NOTE = b"running on X11 through XWayland"


class Weston:
    def __init__(self, tmp):
        self.procs = []
        self.runtime = os.path.join(tmp, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.log = os.path.join(tmp, "weston.log")
        xvfb, self.host = start_xvfb(1280, 1024)
        self.procs.append(xvfb)
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, DISPLAY=self.host)
        env.pop("WAYLAND_DISPLAY", None)
        self.proc = self._spawn(
            [tool("weston"), "--backend=x11-backend.so", "--use-pixman", "--width=1024", "--height=768",
             "--socket=wayland-dunel", "--xwayland", "--idle-time=0", f"--log={self.log}"], env)

        def ready():
            check(self.proc.poll() is None, f"weston exited with {self.proc.returncode}; see {self.log}")
            text = open(self.log).read() if os.path.exists(self.log) else ""
            found = re.findall(r"xserver listening on display (:\d+)", text)
            return os.path.exists(os.path.join(self.runtime, "wayland-dunel")) and found and found[-1]

        self.display = wait_until("weston and its X server socket", ready, timeout=30)
        self.x = XClient(self.env())

    def _spawn(self, argv, env):
        proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, preexec_fn=die_with_parent)
        self.procs.append(proc)
        return proc

    def click(self, x, y):
        """A click at (x, y) on Weston's desktop, through XWayland's XTEST."""
        self.x.xdotool("mousemove", x, y, "sleep", "0.1", "click", "1")

    def env(self, **extra):
        env = {k: v for k, v in os.environ.items() if k not in ("QT_QPA_PLATFORM", "XAUTHORITY")}
        env.update(XDG_RUNTIME_DIR=self.runtime, WAYLAND_DISPLAY="wayland-dunel", DISPLAY=self.display,
                   XDG_SESSION_TYPE="wayland", QT_ENABLE_HIGHDPI_SCALING="0")
        env.update(extra)
        return {k: v for k, v in env.items() if v is not None}

    def close(self):
        for proc in reversed(self.procs):
            stop(proc)


def run_dunel(weston, log_path, args=(), **env):
    log = open(log_path, "wb")
    return subprocess.Popen([sys.argv[1], "--source=test", *args], env=weston.env(**env), stdin=subprocess.DEVNULL,
                            stdout=log, stderr=log, preexec_fn=die_with_parent)


def test_default_runs_on_xwayland_and_asks_for_the_stored_places(weston, tmp):
    log_path = os.path.join(tmp, "default.log")
    app = run_dunel(weston, log_path)
    try:
        def up():
            check(app.poll() is None, f"dunel exited with {app.returncode}: {open(log_path, 'rb').read()!r}")
            return weston.x.visible_windows("^Form1 ") and weston.x.visible_windows("^Form2$")
        wait_until("Form1 and Form2 as X11 windows on XWayland", up, timeout=30)
        # Weston's own shell places windows itself; the desktops that run
        # X11 programs through XWayland (GNOME, KDE) honour these.
        for pattern, place in (("^Form1 ", "4, 25"), ("^Form2$", "359, 28")):
            hints = weston.x.window_property(weston.x.visible_windows(pattern)[0], "WM_NORMAL_HINTS")
            check(f"user specified location: {place}" in hints, f"{pattern} asks for no place {place}: {hints}")
        time.sleep(1)
        check(app.poll() is None, "dunel ended")
    finally:
        stop(app)
    log = open(log_path, "rb").read()
    check(log.count(NOTE) == 1, f"the XWayland note is not on stderr once: {log!r}")


def test_the_cycle_grabs_while_another_client_has_focus(weston, tmp):
    log_path = os.path.join(tmp, "focus.log")
    app = run_dunel(weston, log_path)
    others = []
    try:
        form1 = wait_until("Form1 on XWayland", lambda: weston.x.visible_windows("^Form1 "), timeout=30)[0]
        wait_until("Form2 on XWayland", lambda: weston.x.visible_windows("^Form2$"), timeout=30)
        # Weston places the window itself, just after mapping it; "start" sits
        # where the stored layout puts it inside.
        places = []

        def placed():
            places.append(weston.x.window_geometry(form1)[:2])
            time.sleep(0.3)
            return len(places) > 1 and places[-1] == places[-2] and places[-1]
        x, y = wait_until("Weston to place Form1", placed, timeout=15)
        start_x, start_y, start_w, start_h = CONTROLS["Command3"]
        clicked = []

        def started():
            # A window Weston has only just shown may not take the first click yet.
            if not clicked or time.monotonic() - clicked[-1] > 2:
                weston.click(x + start_x + start_w // 2, y + start_y + start_h // 2)
                clicked.append(time.monotonic())
            return weston.x.clipboard_png()[:4] == b"\x89PNG"
        wait_until("the cycle's first frame on the clipboard after clicking start", started, timeout=15)
        print(f"  start took {len(clicked)} click(s)")
        # An X client, then a Wayland client, each takes the focus as a newly
        # opened window does on this desktop; the X one is also clicked.
        for name, argv, env, focused in (
                ("an X client", [tool("xmessage"), "-name", "dunel-other", "another program"], weston.env(),
                 lambda: weston.x.visible_windows("^dunel-other$") and weston.x.focus() == weston.x.visible_windows("^dunel-other$")[0]),
                ("a Wayland client", [tool("weston-terminal")], weston.env(DISPLAY=None, SHELL="/bin/sh"),
                 lambda: weston.x.focus() is None)):
            others.append(subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL, preexec_fn=die_with_parent))
            if name == "an X client":
                other = wait_until("the X client's window", lambda: weston.x.visible_windows("^dunel-other$"), timeout=15)[0]
                ox, oy = weston.x.window_geometry(other)[:2]
                weston.click(ox + 10, oy + 10)
            wait_until(f"{name} to take the focus from Form1", focused, timeout=15)
            frames = set()
            for _ in range(6):
                png = weston.x.clipboard_png()
                check(png_size(png) == (640, 480), f"with {name} focused the clipboard holds a {png_size(png)} image")
                frames.add(png)
                time.sleep(0.25)
            check(focused(), f"{name} lost the focus while the frames were read")
            # The test pattern moves: new frames mean the ticks keep grabbing.
            check(len(frames) >= 4, f"with {name} focused only {len(frames)} of 6 clipboard reads were new frames")
            check(app.poll() is None, f"dunel ended with {name} focused")
        check(weston.proc.poll() is None, f"weston ended during the cycle; see {weston.log}")
    finally:
        for other in others:
            stop(other)
        stop(app)
    log = open(log_path, "rb").read()
    check(b"could not be put on the clipboard" not in log, f"a grab failed: {log!r}")


def test_a_chosen_platform_is_kept(weston, tmp):
    log_path = os.path.join(tmp, "chosen.log")
    app = run_dunel(weston, log_path, args=("-platform", "wayland"))
    try:
        time.sleep(4)
        check(app.poll() is None, f"dunel exited with {app.returncode}: {open(log_path, 'rb').read()!r}")
        check(not weston.x.visible_windows("^Form"), "dunel runs on X11 although -platform wayland was given")
    finally:
        stop(app)
    check(NOTE not in open(log_path, "rb").read(), "the XWayland note came although the user chose Wayland")


def test_wayland_alone_says_what_will_not_work(weston, tmp):
    log_path = os.path.join(tmp, "alone.log")
    app = run_dunel(weston, log_path, DISPLAY=None)
    try:
        time.sleep(4)
        check(app.poll() is None, f"dunel exited with {app.returncode}: {open(log_path, 'rb').read()!r}")
    finally:
        stop(app)
    log = open(log_path, "rb").read()
    check(log.count(b"running as a Wayland client") == 1 and b"stored positions" in log and b"clipboard" in log,
          f"stderr does not say what will not work: {log!r}")


def main():
    tmp = tempfile.mkdtemp(prefix="dunel-wayland-")
    weston = None
    try:
        weston = Weston(tmp)
        failed = run_cases((test_default_runs_on_xwayland_and_asks_for_the_stored_places,
                            test_the_cycle_grabs_while_another_client_has_focus, test_a_chosen_platform_is_kept,
                            test_wayland_alone_says_what_will_not_work), lambda case: case(weston, tmp))
    finally:
        if weston:
            weston.close()
    if failed:
        print(f"artifacts kept in {tmp}")
    else:
        shutil.rmtree(tmp, ignore_errors=True)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
