"""vivid's camera as the test VM gives it (tests/vm): its first capture node,
its colour bars, and the guard of a script that needs it."""

import os
import subprocess
import sys

DEVICE = "/dev/video0"
# Red of the 75% colour bars, left to right (white, yellow, cyan, green,
# magenta, red, blue, black), each an eighth of the frame's width, and the
# YUV→RGB rounding around it.
BAR_REDS = (191, 191, 0, 0, 191, 191, 0, 0)
TOLERANCE = 6
# What ctest counts as skipped (SKIP_RETURN_CODE in tests/vm/CMakeLists.txt).
SKIPPED = 77


def skip_without_camera():
    """Ends the script as skipped where there is no camera: outside the VM."""
    if not os.path.exists(DEVICE):
        print(f"skipped: no {DEVICE} (this test runs in the vivid VM)")
        sys.exit(SKIPPED)


def set_control(name, value):
    """Sets one of the driver's controls by its V4L2 name, as a user would."""
    subprocess.run(["v4l2-ctl", "-d", DEVICE, "--set-ctrl", f"{name}={value}"], check=True, timeout=30)
