"""`dunel dark` and `dunel spectrum` on the real binary, on the simulated
spectrometer, whose truth is known: a wavelength at column x of
start + step·x + quad·x², and with gamma=linear and noise=0 exact linear
codes, which the linear tone curve makes fractions of full scale exactly.
Each case has its own instrument store (XDG_DATA_HOME)."""

import json
import os
import subprocess
import sys
import tempfile

from harness.cases import check, run_cases

DUNEL = os.path.abspath(sys.argv[1]) if len(sys.argv) == 2 else sys.exit(f"usage: {sys.argv[0]} PATH_TO_DUNEL")
EXACT = "gamma=linear,noise=0"
# Hg I lines the simulator draws (simulator/spectral_lines.txt), isolated
# enough at 0.5 nm per column to be located one by one.
HG_LINES = [404.656, 435.833, 546.074]


def run(home, command, *args):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    env["XDG_DATA_HOME"] = os.path.join(home, "data")
    env["XDG_CONFIG_HOME"] = os.path.join(home, "config")
    return subprocess.run([DUNEL, command, *args], env=env, capture_output=True, timeout=120)


def store_file(home):
    return os.path.join(home, "data", "dunel", "instruments.json")


def store_calibration(home, points, degree, size=(640, 480)):
    """A calibration as the store keeps it, for the simulator's name."""
    os.makedirs(os.path.dirname(store_file(home)), exist_ok=True)
    entry = {"made": "2026-12-21T10:00:00.000Z", "made_from": "the test's truth", "settings": {},
             "degree": degree, "points": [{"column": c, "nm": nm} for c, nm in points]}
    store = {"format": "dunel instrument store", "version": 1, "carried_over_window_calibrations": True,
             "instruments": [{"device": "Simulated spectrometer", "width": size[0], "height": size[1],
                              "calibration": entry}]}
    with open(store_file(home), "w") as f:
        json.dump(store, f)


def spectrum_json(home, *args):
    result = run(home, "spectrum", "--format=json", "--tone-curve=linear", *args)
    check(result.returncode == 0, f"exit {result.returncode}: {result.stderr.decode()}")
    return json.loads(result.stdout), result.stderr.decode()


def line_centre(nm, values, near, within=3):
    """The centroid of the five samples around the highest one within
    `within` of a line (as many on each side, so an uneven step does not
    pull it)."""
    window = [i for i, w in enumerate(nm) if abs(w - near) < within]
    top = max(window, key=lambda i: values[i])
    around = range(top - 2, top + 3)
    weight = sum(values[i] for i in around)
    return sum(nm[i] * values[i] for i in around) / weight


def test_lines_fall_at_their_wavelengths_in_either_direction_and_with_a_quadratic_term():
    axes = [  # start, step, quad
        (400, 0.5, 0),
        (719.5, -0.5, 0),
        (390, 0.6, -0.0001),
    ]
    for start, step, quad in axes:
        with tempfile.TemporaryDirectory() as home:
            truth = lambda x: start + step * x + quad * x * x
            columns = [0, 320, 639]
            store_calibration(home, [(x, truth(x)) for x in columns], 2 if quad else 1)
            source = f"--source=spectrum:hg,start={start},step={step},quad={quad},{EXACT}"
            out, _ = spectrum_json(home, source, "--channel=max", "--frames=2")
            nm, values = out["wavelength_nm"], out["value"]
            check(len(nm) == 640 and all(a < b for a, b in zip(nm, nm[1:])), f"{start},{step}: not 640 rising points")
            check(abs(nm[0] - min(truth(0), truth(639))) < 1e-9, f"{start},{step}: first {nm[0]}")
            check(out["units"] == "linear" and out["frames"] == 2 and out["device"] == "Simulated spectrometer", f"{out}")
            for line in HG_LINES:
                found = line_centre(nm, values, line)
                check(abs(found - line) < 0.1, f"axis {start},{step},{quad}: {line} nm found at {found:.3f}")


def test_a_dark_is_subtracted_and_one_of_another_frame_size_or_exposure_is_said():
    with tempfile.TemporaryDirectory() as home:
        store_calibration(home, [(0, 380), (639, 779.375)], 1)
        source = f"--source=spectrum:d65,{EXACT}"
        before, _ = spectrum_json(home, source, "--frames=1")
        check(max(before["value"]) > 0.2 and before["dark"] == "none stored", f"{before['dark']} {max(before['value'])}")
        # A dark at another frame size is stored under it, and never used here.
        big = run(home, "dark", source, "--size=1280x720", "--frames=2")
        check(big.returncode == 0 and b"1280x720 stored" in big.stdout, f"{big}")
        out, err = spectrum_json(home, source, "--frames=1")
        check(out["dark"] == "not applied: the dark was made at 1280x720, the frame is 640x480", out["dark"])
        check("dark not applied: the dark was made at 1280x720, the frame is 640x480" in err, err)
        check(out["value"] == before["value"], "values changed by a dark that does not apply")

        # The same light as the dark: nothing is left of it.
        made = run(home, "dark", source, "--frames=3")
        check(made.returncode == 0, f"{made}")
        out, err = spectrum_json(home, source, "--frames=2")
        check(out["dark"].startswith("subtracted (made linear through the tone curve), 3 frames"), out["dark"])
        # (The mean of the codes made linear against the codes made linear
        # one by one: equal but for float rounding.)
        check(len(out["value"]) == 640 and max(abs(v) for v in out["value"]) < 1e-6, f"{max(out['value'])}")
        check(err == "", err)
        # At half the exposure the dark still applies, with the warning.
        out, err = spectrum_json(home, source, "--control=exposure_time_absolute=50")
        check(out["exposure"] == 50 and "dark: made at exposure 100, now 50" in out["warnings"], f"{out['warnings']}")
        check(err.strip() == "dunel spectrum: warning: dark: made at exposure 100, now 50", err)
        check(abs(min(out["value"]) + max(before["value"]) / 2) < 1 / 255, "the dark of twice the exposure was subtracted")


def test_formats_read_back():
    with tempfile.TemporaryDirectory() as home:
        store_calibration(home, [(0, 380), (639, 779.375)], 1)
        source = f"--source=spectrum:hg,{EXACT}"
        csv = run(home, "spectrum", source, "--frames=1", "--tone-curve=linear")
        check(csv.returncode == 0, f"{csv}")
        lines = csv.stdout.decode().splitlines()
        rows = [line for line in lines if not line.startswith("#")]
        check(rows[0] == "wavelength_nm,value" and len(rows) == 641, f"{rows[:2]} {len(rows)}")
        check("# units: linear" in lines and "# tone_curve: linear" in lines and any(line.startswith("# calibration: ") for line in lines), f"{lines[:20]}")
        peak = max((float(v), float(w)) for w, v in (r.split(",") for r in rows[1:]))[1]

        step = run(home, "spectrum", source, "--frames=1", "--tone-curve=linear", "--resample=1")
        grid = [float(r.split(",")[0]) for r in step.stdout.decode().splitlines() if r[:1].isdigit()]
        check(grid[0] == 380 and all(abs(b - a - 1) < 1e-9 for a, b in zip(grid, grid[1:])), f"{grid[:3]}")

        for fmt in ("jcamp", "fits", "csv"):
            path = os.path.join(home, f"out.{fmt}")
            written = run(home, "spectrum", source, "--frames=1", "--tone-curve=linear", f"--format={fmt}", f"--output={path}")
            check(written.returncode == 0 and written.stdout == b"", f"{fmt}: {written}")
            colour = run(home, "colour", "--format=json", path)
            check(colour.returncode == 0, f"{fmt}: dunel colour: {colour.stderr}")
            metrics = json.loads(colour.stdout)
            check(abs(metrics["peak_nm"] - peak) < 0.7 and metrics["units"].lower() == "linear", f"{fmt}: {metrics['peak_nm']} {peak}")


def vacuum_nm(air_nm):
    """Air to vacuum through the refractive index of standard air (15 °C,
    101.325 kPa) of Edlén's formula as Birch and Downs (1994) revised it,
    (n − 1)·1e8 = 8342.54 + 2406147/(130 − σ²) + 15998/(38.9 − σ²), σ the
    vacuum wavenumber in µm⁻¹, solved for the vacuum wavelength by
    iteration."""
    vacuum = air_nm
    for _ in range(5):
        s2 = (1e3 / vacuum) ** 2
        vacuum = air_nm * (1 + (8342.54 + 2406147 / (130 - s2) + 15998 / (38.9 - s2)) * 1e-8)
    return vacuum


def raman_shift(laser_nm, nm):
    return 1e7 / vacuum_nm(laser_nm) - 1e7 / vacuum_nm(nm)


def fits_cards(path):
    """The primary header's cards of a FITS file, as text by keyword."""
    data = open(path, "rb").read()
    cards = {}
    for at in range(0, len(data), 80):
        card = data[at:at + 80].decode("ascii")
        if card.startswith("END "):
            break
        if card[8:10] == "= ":
            cards[card[:8].strip()] = card[10:].split("/")[0].strip().strip("'").strip()
    return cards


def test_raman_shift_from_a_typed_laser_or_the_strongest_line():
    with tempfile.TemporaryDirectory() as home:
        store_calibration(home, [(0, 400), (639, 719.5)], 1)
        source = f"--source=spectrum:laser:532.3+hg*0.3,start=400,step=0.5,{EXACT}"
        out, _ = spectrum_json(home, source, "--frames=1", "--laser=532.3")
        nm, shifts, values = out["wavelength_nm"], out["raman_shift_cm-1"], out["value"]
        check(out["laser_nm"] == 532.3 and out["laser"] == "typed" and "Raman shift" in out["x_axis"], f"{out['laser']}")
        check(len(shifts) == len(nm) == 640, f"{len(shifts)} shifts")
        worst = max(abs(s - raman_shift(532.3, w)) for s, w in zip(shifts, nm))
        check(worst < 0.005, f"shifts off Birch and Downs' by up to {worst:.4f} cm-1")
        # Near the laser a constant index of air (1.000278) is within a few
        # hundredths (far from it the index's dispersion counts).
        near = min(range(len(nm)), key=lambda i: abs(nm[i] - 546))
        check(abs(shifts[near] - (1e7 / 532.3 - 1e7 / nm[near]) / 1.000278) < 0.05, f"{shifts[near]}")
        for line in (546.074, 576.960, 435.833):
            expected = raman_shift(532.3, line)
            found = line_centre(shifts, values, expected, within=60)  # some 3 columns
            check(abs(found - expected) < 2.5, f"Hg {line}: at {found:.2f} cm-1, expected {expected:.2f}")
        check(line_centre(shifts, values, raman_shift(532.3, 435.833), within=60) < 0, "anti-Stokes lines are negative")

        strongest, _ = spectrum_json(home, source, "--frames=1", "--laser=strongest")
        check(abs(strongest["laser_nm"] - 532.3) < 0.05, f"strongest line at {strongest['laser_nm']}")
        column = float(strongest["laser"].rsplit(" ", 1)[1])
        check(strongest["laser"].startswith("the strongest line, at column") and abs(column - 264.6) < 0.1,
              f"{strongest['laser']}")

        # The files: Raman spectra in cm-1 that dunel reads back at the
        # laser's wavelength.
        for fmt in ("jcamp", "fits", "csv"):
            path = os.path.join(home, f"raman.{fmt}")
            written = run(home, "spectrum", source, "--frames=1", "--tone-curve=linear", "--laser=532.3",
                          f"--format={fmt}", f"--output={path}")
            check(written.returncode == 0, f"{fmt}: {written}")
            if fmt == "jcamp":
                text = open(path, encoding="latin-1").read()
                for label in ("##DATA TYPE=RAMAN SPECTRUM\n", "##XUNITS=1/CM\n", "##$LASER WAVELENGTH=532.3\n", "##$LASER=typed\n"):
                    check(label in text, f"jcamp: no {label!r}")
                first = float(text.split("##FIRSTX=")[1].split("\n")[0])
                check(abs(first - raman_shift(532.3, 400)) < 0.005, f"jcamp: FIRSTX={first}")
            elif fmt == "fits":
                cards = fits_cards(path)
                check(cards.get("CTYPE1") == "WAVN" and cards.get("CTYPE1A") == "RAMAN" and cards.get("CUNIT1A") == "cm-1",
                      f"fits: {cards}")
                check(float(cards["LASERNM"]) == 532.3 and abs(float(cards["CRVAL1A"]) - raman_shift(532.3, 400)) < 0.005,
                      f"fits: {cards}")
            else:
                check("wavelength_nm,raman_shift_cm-1,value" in open(path).read().splitlines(), "csv: no shift column")
            colour = run(home, "colour", "--format=json", path)
            check(colour.returncode == 0, f"{fmt}: dunel colour: {colour.stderr}")
            check(abs(json.loads(colour.stdout)["peak_nm"] - 532.3) < 0.7, f"{fmt}: {json.loads(colour.stdout)['peak_nm']}")

        stepped = run(home, "spectrum", source, "--frames=1", "--tone-curve=linear", "--laser=532.3", "--resample=5")
        rows = [r.split(",") for r in stepped.stdout.decode().splitlines() if r[:1].isdigit()]
        check(len(rows) > 100 and all(abs(float(r[1]) / 5 - round(float(r[1]) / 5)) < 1e-6 for r in rows), f"{rows[:3]}")

        # No line to take as the laser: exit 1, nothing written.
        out_path = os.path.join(home, "dark.csv")
        dark = run(home, "spectrum", f"--source=spectrum:off,{EXACT}", "--frames=1", "--laser=strongest", f"--output={out_path}")
        check(dark.returncode == 1 and b"no line of the region stands out" in dark.stderr and not os.path.exists(out_path),
              f"{dark}")


def test_refusals():
    with tempfile.TemporaryDirectory() as home:
        source = f"--source=spectrum:hg,{EXACT}"
        bad = [
            ("spectrum", "--frames=0"), ("spectrum", "--frames=ten"), ("dark", "--frames=10001"),
            ("spectrum", "--format=xml"), ("spectrum", "--resample=0"), ("spectrum", "--resample=1", "--format=json"),
            ("spectrum", "--format=fits"), ("spectrum", "--interval=5"), ("dark", "--format=csv"),
            ("dark", "--output=x"), ("spectrum", "--columns=9-3"), ("spectrum", "--channel=pink"),
            ("spectrum", "--frames=2", "--frames=3"), ("dark", "--source="),
            ("spectrum", "--source=spectrum:nolamp"), ("dark", "--control=no_such_control=1"),
            ("dark", "--size=333x333"),
            ("spectrum", "--laser=green"), ("spectrum", "--laser=100"), ("spectrum", "--laser=2500"),
            ("spectrum", "--laser="), ("spectrum", "--laser=532", "--laser=540"), ("dark", "--laser=532"),
        ]
        for command, *args in bad:
            result = run(home, command, *([source] if not any(a.startswith("--source") for a in args) else []), *args)
            err = result.stderr.decode()
            check(result.returncode == 2 and err.count("\n") == 1 and err.startswith(f"dunel {command}: "),
                  f"{command} {args}: exit {result.returncode}, {err!r}")
            check(result.stdout == b"", f"{command} {args}: wrote {result.stdout[:80]!r}")
        check(not os.path.exists(store_file(home)), "a refused command wrote the store")

        # No calibration: exit 1 and nothing written.
        out = os.path.join(home, "s.csv")
        for laser in ([], ["--laser=532"], ["--laser=strongest"]):
            none = run(home, "spectrum", source, f"--output={out}", *laser)
            check(none.returncode == 1 and b"no wavelength calibration of \"Simulated spectrometer\" at 640x480" in none.stderr,
                  f"{laser}: {none}")
        check(not os.path.exists(out), "an output without a calibration")
        # One at another frame size is named.
        store_calibration(home, [(0, 380), (1279, 1179)], 1, size=(1280, 720))
        other = run(home, "spectrum", source)
        check(other.returncode == 1 and b"made at 1280x720, the frame is 640x480" in other.stderr, f"{other}")

        # A damaged store: one line naming it, exit 1, the file as it was.
        with open(store_file(home), "w") as f:
            f.write('{"format": "dunel instrument store", "version": 1, "instruments": [')
        before = open(store_file(home), "rb").read()
        for command in ("dark", "spectrum"):
            result = run(home, command, source)
            err = result.stderr.decode()
            check(result.returncode == 1 and err.count("\n") == 1 and store_file(home) in err, f"{command}: {err!r}")
            check(open(store_file(home), "rb").read() == before, f"{command} wrote over the damaged store")


if __name__ == "__main__":
    sys.exit(1 if run_cases([test_lines_fall_at_their_wavelengths_in_either_direction_and_with_a_quadratic_term,
                             test_a_dark_is_subtracted_and_one_of_another_frame_size_or_exposure_is_said,
                             test_formats_read_back,
                             test_raman_shift_from_a_typed_laser_or_the_strongest_line,
                             test_refusals]) else 0)
