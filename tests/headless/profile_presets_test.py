"""`dunel profile --preset=NAME` on the real binary and the simulated
spectrometer: a preset kept in the instrument store sets its controls (the
exposure doubles the signal), a preset of another device or an unknown name
is one line and exit 2, a store that is not one is one line and exit 1."""

import json
import os
import tempfile

from harness import profile
from harness.cases import check
from harness.profile import data_rows, main, run

DATA = tempfile.mkdtemp()
profile.ENV["XDG_DATA_HOME"] = DATA
STORE = os.path.join(DATA, "dunel", "instruments.json")
SOURCE = "--source=spectrum:d65,noise=0,stray=0,gamma=linear"
ARGS = [SOURCE, "--channel=green", "--columns=0-639", "--count=1"]


def preset(name, controls):
    return {"name": name, "made": None, "made_from": "test", "settings": {},
            "controls": [{"name": n, "value": v} for n, v in controls], "region": None}


def write_store(presets):
    os.makedirs(os.path.dirname(STORE), exist_ok=True)
    with open(STORE, "w") as f:
        json.dump({"format": "dunel instrument store", "version": 1, "instruments": [],
                   "presets": [{"device": device, "presets": list(p)} for device, p in presets.items()]}, f)


def green(*args):
    result = run(*ARGS, *args)
    check(result.returncode == 0, f"exit {result.returncode}: {result.stderr}")
    return [int(v) for v in data_rows(result.stdout, 640)[0][3:]]


def test_a_stored_preset_sets_the_controls_before_the_first_line():
    # Its exposure listed before the automatic that gates it, as a preset
    # written by hand may have it: written automatics first all the same.
    write_store({"Simulated spectrometer": [
        preset("doubled", [("exposure_time_absolute", "200"), ("auto_exposure", "Manual Mode")]),
        preset("dim", [("exposure_time_absolute", "50")])],
        "Another camera": [preset("elsewhere", [("gain", "200")])]})
    one = green()
    two = green("--preset=doubled")
    pairs = [(a, b) for a, b in zip(one, two) if a >= 5 and b < 255]
    check(len(pairs) > 300, f"too few columns to compare: {len(pairs)}")
    check(all(abs(b - 2 * a) <= 1.5 for a, b in pairs), f"not doubled: {[p for p in pairs if abs(p[1] - 2 * p[0]) > 1.5][:5]}")
    # --control comes after the preset: the command line has the last word.
    again = green("--preset=doubled", "--control=exposure_time_absolute=100")
    check(again == one, "--control did not override the preset")


def test_an_unknown_preset_or_store_is_one_line():
    write_store({"Simulated spectrometer": [preset("doubled", [("exposure_time_absolute", "200")])],
                 "Another camera": [preset("elsewhere", [("gain", "200")])]})
    for name in ("nope", "elsewhere"):
        result = run(*ARGS, f"--preset={name}")
        check(result.returncode == 2, f"--preset={name}: exit {result.returncode}")
        check(result.stdout == "", f"--preset={name}: output {result.stdout[:80]!r}")
        lines = result.stderr.strip().splitlines()
        check(len(lines) == 1 and name in lines[0] and "doubled" in lines[0], f"--preset={name}: {result.stderr!r}")
    with open(STORE, "w") as f:
        f.write("{not json")
    result = run(*ARGS, "--preset=doubled")
    check(result.returncode == 1, f"an unreadable store: exit {result.returncode}")
    check(len(result.stderr.strip().splitlines()) == 1 and STORE in result.stderr, result.stderr)
    with open(STORE) as f:
        check(f.read() == "{not json", "the unreadable store was written over")


if __name__ == "__main__":
    main([test_a_stored_preset_sets_the_controls_before_the_first_line,
          test_an_unknown_preset_or_store_is_one_line])
