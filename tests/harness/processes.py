"""The programs a test starts: found where Debian puts them, ended with the
test, and a private Xvfb server."""

import ctypes
import os
import select
import shutil
import signal
import subprocess
import time

from harness.cases import Failure


def die_with_parent():
    """For preexec_fn: a test killed by ctest's timeout must not leave an X
    server or a program behind."""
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


def tool(name):
    """The path of a program the tests need."""
    # Prefer Debian's own binaries: /usr/local may hold look-alike wrappers.
    for candidate in (f"/usr/bin/{name}", shutil.which(name)):
        if candidate and os.access(candidate, os.X_OK):
            return candidate
    raise Failure(f"{name} is not installed (see tools/packages.txt)")


def start_xvfb(width, height, log=subprocess.DEVNULL, options=()):
    """A private Xvfb server of width × height at 24 bits, on whatever display
    number is free (it reports the one it took through -displayfd), with no
    TCP listener. Returns the process and its display, ":N"."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        [tool("Xvfb"), "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp",
         *options],
        pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=log, stderr=log, preexec_fn=die_with_parent)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 30
    while not number.endswith(b"\n"):
        ready, _, _ = select.select([read_end], [], [], max(deadline - time.monotonic(), 0))
        if not ready:
            break
        chunk = os.read(read_end, 64)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    if not number.strip():
        stop(xvfb)
        raise Failure("Xvfb did not report its display number"
                      + (f"; see {log.name}" if hasattr(log, "name") else ""))
    return xvfb, ":" + number.decode().strip()
