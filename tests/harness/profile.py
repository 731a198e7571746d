"""The world of the `dunel profile` tests: the binary under test (the
script's one argument), an environment without a display, and the stream's
lines read back whole."""

import os
import subprocess
import sys
import tempfile

from harness import instrument_store
from harness.cases import check, run_cases

DUNEL = os.path.abspath(sys.argv[1]) if len(sys.argv) == 2 else sys.exit(f"usage: {sys.argv[0]} PATH_TO_DUNEL")
# Every run goes without DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM, so each
# case also shows that the command needs no display.
ENV = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
# Nor do they see the user's settings and instrument store (a calibration
# there would add wavelengths to the lines); a test that wants a store
# writes its own here.
_HOMES = tempfile.TemporaryDirectory(prefix="dunel-profile-test-")
ENV["XDG_CONFIG_HOME"] = os.path.join(_HOMES.name, "config")
ENV["XDG_DATA_HOME"] = os.path.join(_HOMES.name, "data")
# Columns 0 to 320, the default.
COLUMNS = 321


def run(*args, timeout=30):
    return subprocess.run([DUNEL, "profile", *args], env=ENV, capture_output=True, timeout=timeout, text=True)


def run_in(config, *args, timeout=60):
    """`dunel profile` with settings and an instrument store that are
    config's alone."""
    return subprocess.run([DUNEL, "profile", *args], env=instrument_store.private(ENV, config), capture_output=True,
                          timeout=timeout, text=True)


def data_rows(text, columns=COLUMNS):
    """The tick lines of a CSV stream, checked to be whole."""
    check(text.endswith("\n"), f"output ends mid-line: {text[-80:]!r}")
    rows = []
    for line in text.splitlines():
        if line.startswith("#") or line.startswith("time,"):
            continue
        fields = line.split(",")
        check(len(fields) == 3 + columns, f"a line with {len(fields)} fields: {line[:80]!r}")
        rows.append(fields)
    return rows


def main(cases):
    sys.exit(1 if run_cases(cases) else 0)
