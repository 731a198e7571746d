"""The radiometric chain on the real binary, on the simulated spectrometer
whose light and camera are known: `dunel calibrate --save`, `dunel dark`,
`dunel response` and `dunel spectrum` must give the lamp's own spectral
power distribution; `dunel tonecurve` must measure the camera's curve;
`dunel profile --linear/--hdr/--corrected/--tone-curve` must read through
the same store. Each case has its own instrument store (XDG_DATA_HOME)."""

import json
import math
import os
import subprocess
import sys
import tempfile

from harness.cases import check, run_cases

DUNEL = os.path.abspath(sys.argv[1]) if len(sys.argv) == 2 else sys.exit(f"usage: {sys.argv[0]} PATH_TO_DUNEL")
# Rows 105 to 134 lie wholly inside the simulator's slit image (rows 100 to 140).
BAND = ["--row=105", "--band=30"]
COLORD = "/usr/share/colord/illuminant"


def run(home, command, *args, timeout=120):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    env["XDG_DATA_HOME"] = os.path.join(home, "data")
    env["XDG_CONFIG_HOME"] = os.path.join(home, "config")
    return subprocess.run([DUNEL, command, *args], env=env, capture_output=True, timeout=timeout)


def ok(result, what):
    check(result.returncode == 0, f"{what}: exit {result.returncode}: {result.stderr.decode()}")
    return result


def colord_illuminant(name):
    """A CIE illuminant as colord-data tabulates it (CGATS: start, end, values)."""
    text = open(os.path.join(COLORD, f"CIE-{name}.sp")).read().split()
    start = float(text[text.index("SPECTRAL_START_NM") + 1])
    end = float(text[text.index("SPECTRAL_END_NM") + 1])
    values = [float(v) for v in text[text.index("BEGIN_DATA") + 1:text.index("END_DATA")]]
    step = (end - start) / (len(values) - 1)

    def at(nm):
        i = min(int((nm - start) // step), len(values) - 2)
        t = (nm - start - i * step) / step
        return values[i] * (1 - t) + values[i + 1] * t
    return at


def blackbody(kelvin):
    c2 = 1.438776877e-2  # m·K, CODATA 2018's h·c/k
    return lambda nm: 1 / ((nm * 1e-9) ** 5 * (math.exp(c2 / (nm * 1e-9 * kelvin)) - 1))


def rms_against(measured, truth, low=420, high=680):
    """RMS of measured − truth over low to high nm, each normalised to its maximum there."""
    pairs = [(nm, v) for nm, v in zip(measured["wavelength_nm"], measured["value"]) if low <= nm <= high]
    check(len(pairs) > 100, f"only {len(pairs)} points within {low}-{high} nm")
    top_measured = max(v for _, v in pairs)
    top_true = max(truth(nm) for nm, _ in pairs)
    return math.sqrt(sum((v / top_measured - truth(nm) / top_true) ** 2 for nm, v in pairs) / len(pairs))


def calibrated_store(home, keys):
    """A calibration from the simulator's fluorescent lamp, as a user makes one, and a dark with the lamp off."""
    ok(run(home, "calibrate", f"--source=spectrum:cfl,{keys}", "--lamp=cfl", "--save"), "calibrate")
    ok(run(home, "dark", f"--source=spectrum:off,{keys}", *BAND, "--frames=10"), "dark")


def test_measured_spectra_are_the_lamps_own_for_every_tone_curve():
    cases = [  # the simulator's gamma, the same curve as --tone-curve names it
        ("srgb", "srgb"),
        ("2.2", "power:2.2"),
        ("linear", "linear"),
    ]
    for gamma, curve in cases:
        with tempfile.TemporaryDirectory() as home:
            keys = f"gamma={gamma}"
            calibrated_store(home, keys)
            made = ok(run(home, "response", f"--source=spectrum:blackbody:2856,{keys}", *BAND, "--lamp=blackbody:2856",
                          f"--tone-curve={curve}", "--frames=10"), f"{gamma}: response")
            check(b"response of \"Simulated spectrometer\" at 640x480 stored" in made.stdout, f"{made.stdout}")
            for lamp, truth in (("d65", colord_illuminant("D65")), ("blackbody:5000", blackbody(5000))):
                out = run(home, "spectrum", f"--source=spectrum:{lamp},{keys}", *BAND, f"--tone-curve={curve}",
                          "--frames=10", "--format=json")
                ok(out, f"{gamma} {lamp}: spectrum")
                spectrum = json.loads(out.stdout)
                check(spectrum["units"] == "relative irradiance (a.u.)", f"{gamma} {lamp}: units {spectrum['units']}")
                check(max(spectrum["value"]) == 1, f"{gamma} {lamp}: maximum {max(spectrum['value'])}")
                check(spectrum["response"].startswith("blackbody:2856") and spectrum["dark"].startswith("subtracted"),
                      f"{spectrum['response']} / {spectrum['dark']}")
                error = rms_against(spectrum, truth)
                print(f"  {gamma:6} {lamp:15} RMS {100 * error:.2f} % over 420-680 nm, {len(spectrum['value'])} points")
                check(error < 0.03, f"{gamma} {lamp}: RMS {100 * error:.2f} % from the true distribution")

            # Without the response (another frame size's is never applied)
            # the same light is linear signal, shaped by the camera.
            os.rename(os.path.join(home, "data"), os.path.join(home, "kept"))
            os.makedirs(os.path.join(home, "data"))
            calibrated_store(home, keys)
            ok(run(home, "calibrate", f"--source=spectrum:cfl,{keys}", "--size=1280x720", "--lamp=cfl", "--save"),
               "calibrate at 1280x720")
            ok(run(home, "response", f"--source=spectrum:blackbody:2856,{keys}", "--size=1280x720", *BAND,
                   "--lamp=blackbody:2856", f"--tone-curve={curve}", "--frames=2"), "response at 1280x720")
            out = ok(run(home, "spectrum", f"--source=spectrum:d65,{keys}", *BAND, f"--tone-curve={curve}",
                         "--frames=4", "--format=json"), "spectrum without a response")
            spectrum = json.loads(out.stdout)
            reason = "the response was made at 1280x720, the frame is 640x480"
            check(spectrum["units"] == "linear" and spectrum["response"] == "not applied: " + reason, f"{spectrum['response']}")
            check(f"dunel spectrum: response not applied: {reason}" in out.stderr.decode(), out.stderr.decode())
            check(rms_against(spectrum, colord_illuminant("D65")) > 0.1, "the camera's shape is not in the linear signal")


def test_columns_without_a_response_are_left_out():
    with tempfile.TemporaryDirectory() as home:
        keys = "gamma=linear"
        calibrated_store(home, keys)
        ok(run(home, "response", f"--source=spectrum:blackbody:2856,{keys}", *BAND, "--channel=blue",
               "--lamp=blackbody:2856", "--tone-curve=linear"), "response")
        for fmt in ("json", "csv"):
            out = ok(run(home, "spectrum", f"--source=spectrum:d65,{keys}", *BAND, "--channel=blue",
                         "--tone-curve=linear", f"--format={fmt}"), fmt)
            if fmt == "json":
                spectrum = json.loads(out.stdout)
                nm = spectrum["wavelength_nm"]
                check(all(v is not None and math.isfinite(v) for v in spectrum["value"]), "a value that is no number")
            else:
                rows = [r.split(",") for r in out.stdout.decode().splitlines() if r[:1].isdigit()]
                nm = [float(w) for w, _ in rows]
                check(all(v != "" for _, v in rows), "an empty value")
            # Between its dye (to about 560 nm) and the near infrared its
            # filter passes (from about 680 nm) blue has no response.
            check(len(nm) < 640 and not any(600 <= w <= 660 for w in nm) and nm[0] < 420 and nm[-1] > 720,
                  f"{fmt}: {len(nm)} points {nm[0]:.1f}-{nm[-1]:.1f} nm")
        # The response was made on blue: on another channel it does not apply.
        out = ok(run(home, "spectrum", f"--source=spectrum:d65,{keys}", *BAND, "--tone-curve=linear",
                     "--format=json"), "luma")
        check(json.loads(out.stdout)["response"] == "not applied: the response was made on the blue channel, this is luma",
              json.loads(out.stdout)["response"])


def test_a_measured_tone_curve_is_stored_and_used():
    with tempfile.TemporaryDirectory() as home:
        source = "--source=spectrum:a,gamma=2.2"
        made = run(home, "tonecurve", source, *BAND, "--frames=16", timeout=180)
        ok(made, "tonecurve")
        check(b"tone curve of \"Simulated spectrometer\" at 640x480 stored" in made.stdout, f"{made.stdout}")

        # The curve is the device's: read through it on noiseless frames of
        # the same scene, so both lines see the same codes and differ by the
        # curve alone.
        def line(*args):
            out = ok(run(home, "profile", source + ",noise=0", *BAND, "--columns=0-639", "--channel=red", "--linear",
                         "--count=1", "--format=jsonl", *args), f"profile {args}")
            lines = [json.loads(text) for text in out.stdout.decode().splitlines()]
            return lines[0], lines[-1]["values"]
        header, measured = line()
        check(header["tone_curve"].startswith("measured (stored, dunel tonecurve"), f"{header['tone_curve']}")
        _, chosen = line("--tone-curve=power:2.2")
        # Where the red channel is well lit (5 % of full scale to below the
        # top) the two agree within 2 %. Nearer black the lowest knots carry
        # the noise of their steps (the median code of 480 pixels a few
        # tenths of a code off): 1.6 to 2.1 % at 2 % of full scale in runs
        # on a loaded machine; the in-process sweep test holds the library
        # to 2 % from 1 % of full scale with more pixels per step.
        compared = [(m, c) for m, c in zip(measured, chosen) if m is not None and c is not None and 0.05 < c < 0.95]
        check(len(compared) > 100, f"{len(compared)} columns compared")
        worst, at = max((abs(m / c - 1), c) for m, c in compared)
        print(f"  measured against power:2.2: worst {100 * worst:.2f} % (at {100 * at:.1f} % of full scale) "
              f"over {len(compared)} columns")
        check(worst < 0.02, f"the stored curve is {100 * worst:.2f} % off power 2.2 at {100 * at:.1f} % of full scale")

        # No exposure control: said, exit 1, nothing stored.
        none = run(home, "tonecurve", "--source=test")
        check(none.returncode == 1 and none.stderr.decode().startswith("dunel tonecurve: no tone curve can be measured: "),
              f"{none}")


def test_profile_reads_through_the_store():
    with tempfile.TemporaryDirectory() as home:
        keys = "gamma=srgb"
        source = f"--source=spectrum:d65,{keys}"
        band = [*BAND, "--channel=luma"]
        row = ["--row=120", "--band=1", "--channel=red"]
        region = ["--columns=0-639", "--count=1", "--format=csv"]

        def csv_lines(*args, where=band):
            out = ok(run(home, "profile", source, *where, *region, *args), f"profile {args}")
            lines = out.stdout.decode().splitlines()
            return [l for l in lines if l.startswith("#")], [l for l in lines if not l.startswith("#")]

        # Without a calibration there is no wavelength line, and --corrected refuses.
        meta, _ = csv_lines("--linear")
        check(not any(l.startswith("# wavelength_nm:") for l in meta), f"{meta}")
        refused = run(home, "profile", source, *band, *region, "--corrected")
        check(refused.returncode == 1 and b"needs a wavelength calibration" in refused.stderr, f"{refused}")

        calibrated_store(home, keys)
        refused = run(home, "profile", source, *band, *region, "--corrected")
        check(refused.returncode == 1 and b"no instrument response" in refused.stderr, f"{refused}")
        ok(run(home, "response", f"--source=spectrum:blackbody:2856,{keys}", *BAND, "--lamp=blackbody:2856"), "response")

        meta, rows = csv_lines("--corrected")
        wavelengths = next(l for l in meta if l.startswith("# wavelength_nm:")).split(":", 1)[1].split(",")
        header, values = rows[0].split(","), rows[1].split(",")
        check(header[-640:] == [str(c) for c in range(640)] and len(wavelengths) == 640, f"{header[:5]} {len(wavelengths)}")
        numbers = [float(v) for v in values[-640:] if v != ""]
        check(max(numbers) == 1 and len(numbers) > 400, f"max {max(numbers)}, {len(numbers)} values")
        check("# units: relative irradiance" in meta and any(l.startswith("# response: blackbody:2856") for l in meta),
              f"{meta}")
        # Linear through sRGB: code 128 is 0.2158 of full scale; the plain
        # codes made linear by the curve are what --linear gives for one row.
        _, plain = csv_lines(where=row)
        _, linear = csv_lines("--linear", where=row)
        srgb = lambda c: c / 255 / 12.92 if c <= 10.31475 else ((c / 255 + 0.055) / 1.055) ** 2.4
        codes = [float(v) for v in plain[1].split(",")[-640:]]
        lin = [float(v) for v in linear[1].split(",")[-640:]]
        check(all(abs(l - srgb(c)) < 1e-6 for c, l in zip(codes, lin)), "--linear is not the sRGB curve of the codes")
        _, power = csv_lines("--linear", "--tone-curve=power:2.2", where=row)
        check(all(abs(float(p) - (c / 255) ** 2.2) < 1e-6 for c, p in zip(codes, power[1].split(",")[-640:])),
              "--tone-curve=power:2.2 is not code^2.2")

        # A bracket: the exposures are listed, and values go beyond one exposure's range.
        meta, rows = csv_lines("--hdr=3,4", "--tone-curve=srgb")
        check("# exposures: 100,400,1600" in meta, f"{meta}")
        check(max(float(v) for v in rows[1].split(",")[-640:] if v) < 1.0, "the first exposure's scale")

        refusals = [  # arguments, exit code, what the line says
            (["--tone-curve=srgb"], 2, "--tone-curve needs --linear, --hdr or --corrected"),
            (["--linear", "--tone-curve=power:9"], 2, "--tone-curve"),
            (["--hdr=1,4"], 2, "--hdr"),
            (["--hdr=4,0.5"], 2, "--hdr"),
            (["--source=test", "--hdr=2,4"], 1, "--hdr"),
        ]
        for args, code, said in refusals:
            given = [source] if not any(a.startswith("--source=") for a in args) else []
            result = run(home, "profile", *given, *band, *region, *args)
            err = result.stderr.decode()
            check(result.returncode == code and err.count("\n") == 1 and said in err, f"{args}: exit {result.returncode}, {err!r}")


def test_bad_lamps_and_options_are_refused():
    with tempfile.TemporaryDirectory() as home:
        def lamp_file(name, text):
            path = os.path.join(home, name)
            with open(path, "w") as f:
                f.write(text)
            return path
        bad = [
            ["--lamp=" + lamp_file("words.csv", "wavelength_nm,value\n400,1\n410,lots\n420,1\n")],
            ["--lamp=" + lamp_file("down.csv", "wavelength_nm,value\n420,1\n410,1\n400,1\n")],
            ["--lamp=" + lamp_file("twice.csv", "wavelength_nm,value\n400,1\n410,1\n410,2\n420,1\n")],
            ["--lamp=blackbody:-2856"],
            ["--lamp=blackbody:hot"],
            ["--lamp=halogen"],
            [],  # no lamp
            ["--lamp=a", "--tone-curve=gamma"],
            ["--lamp=a", "--hdr=4,4"],
            ["--lamp=a", "--format=json"],
        ]
        for args in bad:
            result = run(home, "response", "--source=spectrum:a", *args)
            err = result.stderr.decode()
            check(result.returncode == 2 and err.count("\n") == 1 and err.startswith("dunel response: "),
                  f"{args}: exit {result.returncode}, {err!r}")
        for command, args in (("tonecurve", ["--steps=3"]), ("tonecurve", ["--lamp=a"]), ("spectrum", ["--hdr=9,2"]),
                              ("spectrum", ["--tone-curve=power:0.1"]), ("dark", ["--tone-curve=srgb"])):
            result = run(home, command, "--source=spectrum:a", *args)
            err = result.stderr.decode()
            check(result.returncode == 2 and err.count("\n") == 1, f"{command} {args}: exit {result.returncode}, {err!r}")
        check(not os.path.exists(os.path.join(home, "data", "dunel", "instruments.json")), "a refusal wrote the store")

        # A response needs a calibration: exit 1, nothing stored.
        none = run(home, "response", "--source=spectrum:a", "--lamp=a")
        check(none.returncode == 1 and b"no wavelength calibration of \"Simulated spectrometer\" at 640x480" in none.stderr,
              f"{none}")


if __name__ == "__main__":
    sys.exit(1 if run_cases([test_measured_spectra_are_the_lamps_own_for_every_tone_curve,
                             test_columns_without_a_response_are_left_out,
                             test_a_measured_tone_curve_is_stored_and_used,
                             test_profile_reads_through_the_store,
                             test_bad_lamps_and_options_are_refused]) else 0)
