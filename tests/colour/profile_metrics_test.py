"""`dunel profile --metrics` on the simulated spectrometer: the colour metrics
of each line on the stored calibration (carried over once from the profile
window's old settings file), and the refusal without one."""

import json
import os
import tempfile

from harness import instrument_store
from harness.cases import check
from harness.profile import main, run_in

NAMES = ["x", "y", "u_prime", "v_prime", "cct_k", "duv", "cri_ra", "peak_nm"]
SOURCE = "--source=spectrum:a,gamma=linear,noise=0"


def check_uv(metrics):
    x, y = metrics["x"], metrics["y"]
    d = -2 * x + 12 * y + 3
    check(abs(metrics["u_prime"] - 4 * x / d) < 1e-9 and abs(metrics["v_prime"] - 9 * y / d) < 1e-9, f"{metrics}")


def test_csv_lines_end_in_the_metric_columns():
    with tempfile.TemporaryDirectory() as tmp:
        args = (SOURCE, "--columns=0-639", "--channel=max", "--count=2", "--metrics")
        first = run_in(instrument_store.calibrated(tmp), *args)
        check(first.returncode == 0 and first.stderr.count("\n") == 1
              and "1 wavelength calibration carried over" in first.stderr, f"{first.returncode} {first.stderr!r}")
        check(os.path.exists(os.path.join(tmp, "data", "dunel", "instruments.json")), "the store was not written")
        result = run_in(tmp, *args)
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
        result = run_in(instrument_store.calibrated(tmp), SOURCE, "--columns=0-639", "--count=1", "--metrics",
                        "--format=jsonl")
        check(result.returncode == 0, f"{result}")
        line = json.loads(result.stdout.splitlines()[-1])
        metrics = line["metrics"]
        check(all(name in metrics for name in NAMES) and isinstance(metrics["notes"], list), f"{metrics}")
        check(len(line["values"]) == 640, "the values are still there")
        check_uv(metrics)
        # Columns short of 400-700 nm: no CCT, and the notes say why.
        short = run_in(tmp, SOURCE, "--columns=100-400", "--count=1", "--metrics", "--format=jsonl")
        metrics = json.loads(short.stdout.splitlines()[-1])["metrics"]
        check(metrics["cct_k"] is None and metrics["cri_ra"] is None, f"{metrics}")
        check(any("400–700 nm" in n for n in metrics["notes"]), f"{metrics['notes']}")


def test_without_a_calibration_it_refuses_and_writes_nothing():
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "out.csv")
        result = run_in(tmp, SOURCE, "--count=1", "--metrics", f"--output={out}")
        lines = result.stderr.splitlines()
        check(result.returncode == 1 and len(lines) == 1 and "calibration" in lines[0], f"{result}")
        check(not os.path.exists(out), "an output file was left behind")
        twice = run_in(tmp, SOURCE, "--metrics", "--metrics")
        check(twice.returncode == 2 and "more than once" in twice.stderr, f"{twice}")


if __name__ == "__main__":
    main([test_csv_lines_end_in_the_metric_columns, test_json_lines_carry_a_metrics_object_and_its_notes,
          test_without_a_calibration_it_refuses_and_writes_nothing])
