"""dunel on a Wayland desktop: a headless Weston with XWayland. With no
platform chosen it runs on X11 through XWayland and says so once; on X11 its
windows ask for their stored places (which a Wayland client cannot) and the
clipboard follows X11's rules, not Wayland's focus-bound ones. A platform the
user chose is kept."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

from harness import Failure, _die_with_parent, _tool, check, wait_until

NOTE = b"running on X11 through XWayland"


class Weston:
    def __init__(self, tmp):
        self.runtime = os.path.join(tmp, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.log = os.path.join(tmp, "weston.log")
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        self.proc = subprocess.Popen(
            [_tool("weston"), "--backend=headless-backend.so", "--socket=wayland-dunel", "--xwayland",
             "--idle-time=0", f"--log={self.log}"],
            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=_die_with_parent)

        def ready():
            check(self.proc.poll() is None, f"weston exited with {self.proc.returncode}; see {self.log}")
            text = open(self.log).read() if os.path.exists(self.log) else ""
            found = re.findall(r"xserver listening on display (:\d+)", text)
            return os.path.exists(os.path.join(self.runtime, "wayland-dunel")) and found and found[-1]

        self.display = wait_until("weston and its X server socket", ready, timeout=30)

    def env(self, **extra):
        env = {k: v for k, v in os.environ.items() if k not in ("QT_QPA_PLATFORM", "XAUTHORITY")}
        env.update(XDG_RUNTIME_DIR=self.runtime, WAYLAND_DISPLAY="wayland-dunel", DISPLAY=self.display,
                   XDG_SESSION_TYPE="wayland", QT_ENABLE_HIGHDPI_SCALING="0")
        env.update(extra)
        return {k: v for k, v in env.items() if v is not None}

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def x_windows(weston, pattern):
    out = subprocess.run([_tool("xdotool"), "search", "--onlyvisible", "--name", pattern],
                         env=weston.env(), capture_output=True, timeout=30).stdout.decode()
    return [int(w) for w in out.split()]


def run_dunel(weston, log_path, args=(), **env):
    log = open(log_path, "wb")
    return subprocess.Popen([sys.argv[1], "--source=test", *args], env=weston.env(**env), stdin=subprocess.DEVNULL,
                            stdout=log, stderr=log, preexec_fn=_die_with_parent)


def stop(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def test_default_runs_on_xwayland_and_asks_for_the_stored_places(weston, tmp):
    log_path = os.path.join(tmp, "default.log")
    app = run_dunel(weston, log_path)
    try:
        def up():
            check(app.poll() is None, f"dunel exited with {app.returncode}: {open(log_path, 'rb').read()!r}")
            return x_windows(weston, "^Form1 ") and x_windows(weston, "^Form2$")
        wait_until("Form1 and Form2 as X11 windows on XWayland", up, timeout=30)
        # Weston's own shell places windows itself; the desktops that run
        # X11 programs through XWayland (GNOME, KDE) honour these.
        for pattern, place in (("^Form1 ", "4, 25"), ("^Form2$", "359, 28")):
            hints = subprocess.run([_tool("xprop"), "-id", str(x_windows(weston, pattern)[0]), "WM_NORMAL_HINTS"],
                                   env=weston.env(), capture_output=True, timeout=30).stdout.decode()
            check(f"user specified location: {place}" in hints, f"{pattern} asks for no place {place}: {hints}")
        time.sleep(1)
        check(app.poll() is None, "dunel ended")
    finally:
        stop(app)
    log = open(log_path, "rb").read()
    check(log.count(NOTE) == 1, f"the XWayland note is not on stderr once: {log!r}")


def test_a_chosen_platform_is_kept(weston, tmp):
    log_path = os.path.join(tmp, "chosen.log")
    app = run_dunel(weston, log_path, args=("-platform", "wayland"))
    try:
        time.sleep(4)
        check(app.poll() is None, f"dunel exited with {app.returncode}: {open(log_path, 'rb').read()!r}")
        check(not x_windows(weston, "^Form"), "dunel runs on X11 although -platform wayland was given")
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
    failed = 0
    weston = None
    try:
        weston = Weston(tmp)
        for case in (test_default_runs_on_xwayland_and_asks_for_the_stored_places, test_a_chosen_platform_is_kept,
                     test_wayland_alone_says_what_will_not_work):
            try:
                case(weston, tmp)
            except Exception:
                failed += 1
                print(f"FAIL {case.__name__}")
                traceback.print_exc(file=sys.stdout)
            else:
                print(f"ok   {case.__name__}")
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
