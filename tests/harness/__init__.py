"""What the Python tests of dunel share, in one place: the cases and their
checks (cases), the processes a test starts (processes), an X server's
clients and pictures (x11), the program's two windows on a private Xvfb
(window), the `dunel profile` command (profile) and vivid's camera in the
test VM (vivid).

Standard library only: the scripts also run inside the test VM. The folder
above this one (tests/) is on PYTHONPATH when ctest runs a script; by hand:
PYTHONPATH=tests python3 tests/window/cycle_test.py build/ci/dunel."""
