"""`dunel colour FILE` as a user runs it: the metrics of a spectrum file, the
JSON keys, and bad files refused in one line with exit 2."""

import json
import math
import os
import subprocess
import sys
import tempfile

from harness.cases import check, run_cases

DUNEL = os.path.abspath(sys.argv[1]) if len(sys.argv) == 2 else sys.exit(f"usage: {sys.argv[0]} PATH_TO_DUNEL")
ENV = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
KEYS = ["X", "Y", "Z", "x", "y", "u_prime", "v_prime", "cct_k", "duv", "cri_ra", "cri_r", "peak_nm", "extrapolated",
        "notes"]


def colour(*args):
    return subprocess.run([DUNEL, "colour", *args], env=ENV, capture_output=True, text=True, timeout=60)


def write(folder, name, content):
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(content if isinstance(content, bytes) else content.encode())
    return path


def fits_image(axes):
    """A FITS file of 8-bit pixels with the given axis lengths."""
    cards = ["SIMPLE  =                    T", "BITPIX  =                    8", f"NAXIS   = {len(axes):20d}"]
    cards += [f"NAXIS{i + 1:<3d}= {n:20d}" for i, n in enumerate(axes)] + ["END"]
    header = "".join(card.ljust(80) for card in cards).ljust(2880).encode()
    return header + bytes(math.prod(axes)).ljust(2880, b"\0")


def test_json_of_a_cie_illuminant():
    result = colour("--format=json", "/usr/share/colord/illuminant/CIE-F7.sp")
    check(result.returncode == 0 and result.stderr == "", f"{result}")
    metrics = json.loads(result.stdout)
    missing = [k for k in KEYS if k not in metrics]
    check(not missing, f"keys missing: {missing}")
    check(abs(metrics["x"] - 0.3129) < 0.0005 and abs(metrics["y"] - 0.3292) < 0.0005, f"{metrics}")
    check(abs(metrics["cct_k"] - 6500) < 20 and abs(metrics["cri_ra"] - 90) < 1, f"{metrics}")
    check(len(metrics["cri_r"]) == 14 and metrics["extrapolated"] is False, f"{metrics}")
    table = colour("/usr/share/colord/illuminant/CIE-F7.sp")
    check(table.returncode == 0 and "CRI Ra" in table.stdout and "6497 K" in table.stdout, f"{table}")


def test_a_short_spectrum_has_nulls_and_says_why():
    with tempfile.TemporaryDirectory() as tmp:
        rows = "".join(f"{nm},{1 + math.sin(nm / 30)}\n" for nm in range(420, 701))
        path = write(tmp, "short.csv", "# units: counts\nwavelength_nm,value\n" + rows)
        result = colour("--format=json", path)
        check(result.returncode == 0, f"{result}")
        metrics = json.loads(result.stdout)
        check(metrics["cct_k"] is None and metrics["duv"] is None and metrics["cri_ra"] is None
              and metrics["cri_r"] is None, f"{metrics}")
        check(metrics["extrapolated"] is True and metrics["x"] is not None, f"{metrics}")
        check(any("400–700 nm" in n for n in metrics["notes"]), f"{metrics['notes']}")
        check(metrics["units"] == "counts", f"{metrics}")


def test_bad_files_are_one_line_exit_2_and_nothing_on_stdout():
    jcamp = "##TITLE=t\n##JCAMP-DX=4.24\n##FIRSTX=400\n##LASTX=402\n##NPOINTS=3\n##XYDATA=(X++(Y..Y))\n400 1 2 3\n"
    cases = [
        ("empty.csv", "", ":1:"),
        ("letter.txt", "Dear lab,\nplease find the spectrum attached.\n", ":1:"),
        ("words.csv", "wavelength_nm,value\n400,1\n401,lots\n", ":3:"),
        ("one.csv", "wavelength_nm,value\n400,1\n", ":2:"),
        ("down.csv", "wavelength_nm,value\n400,1\n401,2\n399,3\n", ":4:"),
        ("twice.csv", "wavelength_nm,value\n400,1\n400,2\n", ":3:"),
        ("image.fits", fits_image([4, 3]), ": holds an image of 2 axes"),
        ("cut.jdx", jcamp, ":7:"),
        ("binary.sp", bytes(range(256)) * 4, ""),
    ]
    with tempfile.TemporaryDirectory() as tmp:
        for name, content, where in cases:
            path = write(tmp, name, content)
            result = colour("--format=json", path)
            lines = result.stderr.splitlines()
            check(result.returncode == 2, f"{name}: exit {result.returncode}, {result.stderr!r}")
            check(len(lines) == 1 and lines[0].startswith(f"dunel colour: {path}{where}"), f"{name}: {lines}")
            check(result.stdout == "", f"{name}: wrote {result.stdout[:80]!r}")
        for args in (["--format=xml", path], [], [path, path], ["--bogus", path], [os.path.join(tmp, "none.csv")]):
            result = colour(*args)
            check(result.returncode == 2 and len(result.stderr.splitlines()) == 1 and result.stdout == "",
                  f"{args}: {result}")


if __name__ == "__main__":
    sys.exit(1 if run_cases([test_json_of_a_cie_illuminant, test_a_short_spectrum_has_nulls_and_says_why,
                             test_bad_files_are_one_line_exit_2_and_nothing_on_stdout]) else 0)
