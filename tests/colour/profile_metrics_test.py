"""`dunel profile --metrics` on the simulated spectrometer: the colour metrics
of each line on the stored calibration (carried over once from the profile
window's old settings file), and the refusal without one."""

import json
import os
import subprocess
import sys
import tempfile

from harness.cases import check, run_cases

DUNEL = os.path.abspath(sys.argv[1]) if len(sys.argv) == 2 else sys.exit(f"usage: {sys.argv[0]} PATH_TO_DUNEL")
NAMES = ["x", "y", "u_prime", "v_prime", "cct_k", "duv", "cri_ra", "peak_nm"]
SOURCE = "--source=spectrum:a,gamma=linear,noise=0"

# The window's settings file as Qt wrote it before the instrument store: the simulator's own axis,
# 380 nm at column 0 and 0.625 nm per column, stored for its 640x480 frames.
CALIBRATION = """[calibration]
Simulated%2520spectrometer\\640x480\\degree=1
Simulated%2520spectrometer\\640x480\\points\\1\\column=0
Simulated%2520spectrometer\\640x480\\points\\1\\wavelength=380
Simulated%2520spectrometer\\640x480\\points\\2\\column=639
Simulated%2520spectrometer\\640x480\\points\\2\\wavelength=779.375
Simulated%2520spectrometer\\640x480\\points\\size=2
"""


def profile(config, *args):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    env["XDG_CONFIG_HOME"] = config
    env["XDG_DATA_HOME"] = os.path.join(config, "data")
    return subprocess.run([DUNEL, "profile", *args], env=env, capture_output=True, text=True, timeout=60)


def calibrated(tmp):
    os.makedirs(os.path.join(tmp, "dunel"), exist_ok=True)
    with open(os.path.join(tmp, "dunel", "profile-window.ini"), "w") as f:
        f.write(CALIBRATION)
    return tmp


def check_uv(metrics):
    x, y = metrics["x"], metrics["y"]
    d = -2 * x + 12 * y + 3
    check(abs(metrics["u_prime"] - 4 * x / d) < 1e-9 and abs(metrics["v_prime"] - 9 * y / d) < 1e-9, f"{metrics}")


def test_csv_lines_end_in_the_metric_columns():
    with tempfile.TemporaryDirectory() as tmp:
        args = (SOURCE, "--columns=0-639", "--channel=max", "--count=2", "--metrics")
        first = profile(calibrated(tmp), *args)
        check(first.returncode == 0 and first.stderr.count("\n") == 1
              and "1 wavelength calibration carried over" in first.stderr, f"{first.returncode} {first.stderr!r}")
        check(os.path.exists(os.path.join(tmp, "data", "dunel", "instruments.json")), "the store was not written")
        result = profile(tmp, *args)
        check(result.returncode == 0 and result.stderr == "", f"told again: {result.returncode} {result.stderr!r}")
        rows = [line for line in result.stdout.splitlines() if not line.startswith("#")]
        header = rows[0].split(",")
        check(header[-8:] == NAMES and len(header) == 3 + 640 + 8, f"{header[:4]} … {header[-9:]}")
        check(len(rows) == 3, f"{len(rows)} lines")
        for row in rows[1:]:
            fields = row.split(",")
            check(len(fields) == len(header), f"{len(fields)} fields")
            metrics = {name: float(value) for name, value in zip(NAMES, fields[-8:]) if value}
            check(set(metrics) == set(NAMES), f"{metrics}")
            check_uv(metrics)
            check(2000 < metrics["cct_k"] < 5000 and 380 <= metrics["peak_nm"] <= 780, f"{metrics}")


def test_json_lines_carry_a_metrics_object_and_its_notes():
    with tempfile.TemporaryDirectory() as tmp:
        result = profile(calibrated(tmp), SOURCE, "--columns=0-639", "--count=1", "--metrics", "--format=jsonl")
        check(result.returncode == 0, f"{result}")
        line = json.loads(result.stdout.splitlines()[-1])
        metrics = line["metrics"]
        check(all(name in metrics for name in NAMES) and isinstance(metrics["notes"], list), f"{metrics}")
        check(len(line["values"]) == 640, "the values are still there")
        check_uv(metrics)
        # Columns short of 400-700 nm: no CCT, and the notes say why.
        short = profile(tmp, SOURCE, "--columns=100-400", "--count=1", "--metrics", "--format=jsonl")
        metrics = json.loads(short.stdout.splitlines()[-1])["metrics"]
        check(metrics["cct_k"] is None and metrics["cri_ra"] is None, f"{metrics}")
        check(any("400–700 nm" in n for n in metrics["notes"]), f"{metrics['notes']}")


def test_without_a_calibration_it_refuses_and_writes_nothing():
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "out.csv")
        result = profile(tmp, SOURCE, "--count=1", "--metrics", f"--output={out}")
        lines = result.stderr.splitlines()
        check(result.returncode == 1 and len(lines) == 1 and "calibration" in lines[0], f"{result}")
        check(not os.path.exists(out), "an output file was left behind")
        twice = profile(tmp, SOURCE, "--metrics", "--metrics")
        check(twice.returncode == 2 and "more than once" in twice.stderr, f"{twice}")


if __name__ == "__main__":
    sys.exit(1 if run_cases([test_csv_lines_end_in_the_metric_columns,
                             test_json_lines_carry_a_metrics_object_and_its_notes,
                             test_without_a_calibration_it_refuses_and_writes_nothing]) else 0)
