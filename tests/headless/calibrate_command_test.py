"""`dunel calibrate` on the real binary, without a display: a calibration
found on the simulated spectrometer, saved and then used by `dunel spectrum`
and `dunel profile --metrics`; refusals that store nothing; bad options."""

import json
import os
import subprocess
import tempfile

from harness.cases import check
from harness.profile import DUNEL, ENV, main

SOURCE = "--source=spectrum:cfl,start=380,step=0.3"


def calibrate(*args, config):
    env = dict(ENV, XDG_CONFIG_HOME=config, XDG_DATA_HOME=config)
    return subprocess.run([DUNEL, "calibrate", *args], env=env, capture_output=True, text=True, timeout=60)


def store_of(config):
    path = os.path.join(config, "dunel", "instruments.json")
    return open(path).read() if os.path.exists(path) else ""


def test_saved_calibration_is_the_truth_and_profile_reads_it():
    with tempfile.TemporaryDirectory() as config:
        result = calibrate(SOURCE, "--size=1920x1080", "--lamp=cfl", "--frames=3", "--save", "--format=json", config=config)
        check(result.returncode == 0, f"exit {result.returncode}: {result.stderr}")
        proposal = json.loads(result.stdout)
        for key in ("coefficients", "rms_nm", "matched", "degree", "saved"):
            check(key in proposal, f"no {key} in {proposal}")
        check(proposal["saved"] is True and proposal["refused"] is None, f"{proposal}")
        check(proposal["rms_nm"] < 0.5 and len(proposal["matched"]) >= 4, f"{proposal}")
        for m in proposal["matched"]:
            check(set(m) == {"column", "nm", "residual_nm", "element"}, f"{m}")
        # The truth: 380 + 0.3 x nm, with column 0 the frame's first.
        c = proposal["coefficients"]
        for x in (proposal["matched"][0]["column"], proposal["matched"][-1]["column"]):
            fitted = sum(ci * x ** i for i, ci in enumerate(c))
            check(abs(fitted - (380 + 0.3 * x)) < 0.5, f"column {x}: {fitted} nm")
        stored = store_of(config)
        check("Hg I" in stored and "546.0735" in stored and "dunel calibrate --lamp=cfl" in stored, stored)
        # `dunel spectrum` measures on it: the brightest value of the lamp in
        # the red channel is Eu 611.6 nm.
        env = dict(ENV, XDG_CONFIG_HOME=config, XDG_DATA_HOME=config)
        spectrum = subprocess.run([DUNEL, "spectrum", SOURCE, "--size=1920x1080", "--channel=red", "--frames=2", "--format=json"],
                                  env=env, capture_output=True, text=True, timeout=60)
        check(spectrum.returncode == 0, f"dunel spectrum: exit {spectrum.returncode}: {spectrum.stderr}")
        measured = json.loads(spectrum.stdout)
        check(measured["calibration"]["made_from"] == "dunel calibrate --lamp=cfl", f"{measured['calibration']}")
        values, nm = measured["value"], measured["wavelength_nm"]
        brightest = nm[max(range(len(values)), key=lambda i: values[i] if values[i] is not None else -1)]
        check(abs(brightest - 611.6) < 0.5, f"brightest at {brightest} nm")
        # `dunel profile --metrics` needs a stored calibration of the device
        # at its frame size, and refuses to run without one.
        metrics = subprocess.run([DUNEL, "profile", SOURCE, "--size=1920x1080", "--columns=0-1919", "--channel=max",
                                  "--count=1", "--metrics", "--format=jsonl"], env=env, capture_output=True,
                                 text=True, timeout=60)
        check(metrics.returncode == 0, f"profile --metrics: exit {metrics.returncode}: {metrics.stderr}")
        line = json.loads(metrics.stdout.splitlines()[-1])
        # The strongest line of the lamp, Hg 435.83 nm, read on the stored calibration.
        peak = line["metrics"]["peak_nm"]
        check(peak is not None and abs(peak - 435.83) < 0.5, f"peak at {peak} nm")
    with tempfile.TemporaryDirectory() as empty:
        env = dict(ENV, XDG_CONFIG_HOME=empty, XDG_DATA_HOME=empty)
        none = subprocess.run([DUNEL, "profile", SOURCE, "--count=1", "--metrics"], env=env, capture_output=True,
                              text=True, timeout=60)
        check(none.returncode == 1, f"without a calibration: {none.returncode} {none.stderr}")


def test_refusals_exit_1_and_store_nothing():
    for source, lamp in [("--source=spectrum:d65", "cfl"), ("--source=spectrum:blackbody:3000", "any"),
                         ("--source=test", "cfl"), ("--source=spectrum:laser:532", "hg"),
                         ("--source=spectrum:ne", "hg")]:
        with tempfile.TemporaryDirectory() as config:
            result = calibrate(source, f"--lamp={lamp}", "--frames=2", "--save", "--format=json", config=config)
            check(result.returncode == 1, f"{source}: exit {result.returncode}: {result.stdout} {result.stderr}")
            lines = result.stderr.splitlines()
            check(len(lines) == 1 and "refused" in lines[0], f"{source}: {result.stderr!r}")
            proposal = json.loads(result.stdout)
            check(proposal["refused"] and proposal["saved"] is False, f"{source}: {proposal}")
            check("546.0735" not in store_of(config) and "points" not in store_of(config), f"{source}: stored {store_of(config)}")


def test_bad_options_are_one_line_and_exit_2():
    with tempfile.TemporaryDirectory() as config:
        for args in [[], ["--lamp=xenon"], ["--lamp=cfl", "--frames=0"], ["--lamp=cfl", "--format=csv"],
                     ["--lamp=cfl", "--interval=10"], ["--lamp=cfl", "--save=yes"], ["--lamp=cfl", "--bogus"],
                     ["--lamp=cfl", "--lamp=hg"], ["--lamp=cfl", "--columns=9-3"], ["--lamp=cfl", "--source=video0"]]:
            result = calibrate(*args, config=config)
            lines = result.stderr.splitlines()
            check(result.returncode == 2 and len(lines) == 1 and lines[0].startswith("dunel calibrate: "),
                  f"{args}: exit {result.returncode}, {result.stderr!r}")
        help_text = calibrate("--help", config=config)
        check(help_text.returncode == 0 and "--lamp=" in help_text.stdout, help_text.stdout)


if __name__ == "__main__":
    main([test_saved_calibration_is_the_truth_and_profile_reads_it, test_refusals_exit_1_and_store_nothing,
          test_bad_options_are_one_line_and_exit_2])
