"""`dunel profile` on a stored wavelength calibration: each column's
wavelength in the metadata (CSV and JSON alike), and what a store that
cannot be read does to a plain stream and to one that needs the calibration."""

import json
import os
import subprocess
import tempfile

from harness import instrument_store
from harness.cases import check
from harness.profile import DUNEL, ENV, main

# Columns 100 to 199 of the simulated spectrometer, whose stored calibration
# runs the other way across the sensor: 779.375 nm at column 0, 380 at 639.
SOURCE = ["--source=spectrum:cfl,noise=0", "--columns=100-199", "--count=1"]


def profile(env, *args):
    return subprocess.run([DUNEL, "profile", *SOURCE, *args], env=env, capture_output=True, text=True, timeout=60)


def test_each_column_has_its_wavelength_in_csv_and_json():
    with tempfile.TemporaryDirectory() as config:
        env = instrument_store.private(ENV, instrument_store.calibrated(config, first_nm=779.375, last_nm=380))
        as_json = profile(env, "--format=jsonl")
        check(as_json.returncode == 0, as_json.stderr)
        nm = json.loads(as_json.stdout.splitlines()[0])["wavelength_nm"]
        # Straight through the two stored points: 0.625 nm less per column.
        wanted = [779.375 - 0.625 * column for column in range(100, 200)]
        check(len(nm) == 100 and max(abs(a - b) for a, b in zip(nm, wanted)) < 1e-9, f"{nm[:3]}...{nm[-3:]}")
        as_csv = profile(env, "--format=csv")
        line = next(l for l in as_csv.stdout.splitlines() if l.startswith("# wavelength_nm: "))
        check([float(v) for v in line.split(": ", 1)[1].split(",")] == nm, f"CSV says {line[:80]}")


def test_a_store_that_cannot_be_read_leaves_the_wavelengths_out_unless_they_are_needed():
    with tempfile.TemporaryDirectory() as config:
        env = instrument_store.private(ENV, config)
        store = os.path.join(config, "data", "dunel", "instruments.json")
        os.makedirs(os.path.dirname(store))
        with open(store, "w") as f:
            f.write("{ not a store")
        plain = profile(env, "--format=jsonl")
        told = plain.stderr.splitlines()
        check(plain.returncode == 0 and len(told) == 1 and "without wavelengths" in told[0], f"{plain}")
        check("wavelength_nm" not in json.loads(plain.stdout.splitlines()[0]), plain.stdout[:200])
        for needs in (["--metrics"], ["--trend=peak:500-600"]):
            refused = profile(env, *needs)
            check(refused.returncode == 1 and refused.stdout == "" and len(refused.stderr.splitlines()) == 1
                  and "instruments.json" in refused.stderr, f"{needs}: {refused}")


if __name__ == "__main__":
    main([test_each_column_has_its_wavelength_in_csv_and_json,
          test_a_store_that_cannot_be_read_leaves_the_wavelengths_out_unless_they_are_needed])
