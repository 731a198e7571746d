"""`dunel profile --trend`: trend columns after the values, on the profile
window's calibration or on columns, --trends-only, the refusals, and the
lines published to a real mosquitto broker that goes away and comes back."""

import json
import os
import signal
import subprocess
import tempfile
import time

from harness.cases import check, wait_until
from harness import instrument_store
from harness.mqtt import Broker, Subscriber
from harness.processes import die_with_parent, stop
from harness.profile import DUNEL, ENV, main, run, run_in

# A laser at 532 nm on the simulator's own axis: 380 nm at column 0, 0.625 nm
# per column.
LASER = "--source=spectrum:laser:532+a,gamma=linear,noise=0"


def private(config):
    return instrument_store.private(ENV, config)


def trapezoid(xs, ys):
    return sum((xs[i + 1] - xs[i]) * (ys[i] + ys[i + 1]) / 2 for i in range(len(xs) - 1))


def test_trend_columns_follow_the_values_in_nm():
    trends = ["peak:520-545", "integral:500-560", "value:532"]
    with tempfile.TemporaryDirectory() as tmp:
        result = run_in(instrument_store.calibrated(tmp), LASER, "--columns=0-639", "--channel=max", "--count=2",
                            *(f"--trend={t}" for t in trends))
        # The old window settings' calibration moves into the store, once.
        told = [line for line in result.stderr.splitlines() if "carried over" not in line]
        check(result.returncode == 0 and not told, f"{result.returncode} {result.stderr!r}")
        lines = result.stdout.splitlines()
        check("# trend unit: nm" in lines, f"{lines[:10]}")
        header = [line for line in lines if line.startswith("time,")][0].split(",")
        check(header[:3] == ["time", "seconds", "sequence"] and header[3:643] == [str(c) for c in range(640)]
              and header[643:] == trends, f"{header[:4]} … {header[-4:]}")
        for row in [line.split(",") for line in lines if line[:1].isdigit()]:
            values = [float(v) for v in row[3:643]]
            peak, integral, value = (float(v) for v in row[643:])
            check(abs(peak - 532) < 0.05, f"peak at {peak} nm")
            # 500 and 560 nm fall on columns 192 and 288: the band's area by
            # the trapezoids between them, in level·nm.
            band = range(192, 289)
            expected = trapezoid([380 + 0.625 * c for c in band], [values[c] for c in band])
            check(abs(integral - expected) < 1e-6 * expected, f"integral {integral}, by hand {expected}")
            expected = values[243] + (values[244] - values[243]) * 0.2
            check(abs(value - expected) < 1e-6, f"value {value}, by hand {expected}")


def test_trends_only_in_json_lines_on_columns():
    with tempfile.TemporaryDirectory() as tmp:
        result = run_in(tmp, LASER, "--columns=0-639", "--channel=max", "--count=2", "--format=jsonl",
                            "--trend=peak:230-260", "--trend=fwhm:230-260", "--trend=centroid:600-639.5",
                            "--trends-only")
        check(result.returncode == 0, f"{result}")
        first, *lines = [json.loads(line) for line in result.stdout.splitlines()]
        check(first["trends"] == ["peak:230-260", "fwhm:230-260", "centroid:600-639.5"]
              and first["trend_unit"] == "columns", f"{first}")
        check(len(lines) == 2, f"{len(lines)} lines")
        for line in lines:
            check("values" not in line and set(line) == {"time", "seconds", "sequence", "trends"}, f"{line}")
            trends = line["trends"]
            # (532 − 380) / 0.625 = column 243.2
            check(abs(trends["peak:230-260"] - 243.2) < 0.08, f"{trends}")
            check(1 < trends["fwhm:230-260"] < 4, f"{trends}")
            # Beyond the last column: no value, not a part of one.
            check(trends["centroid:600-639.5"] is None, f"{trends}")


def test_bad_trends_are_one_line_and_exit_2():
    cases = [
        (["--trend=peak:550-540"], "does not run upwards"),
        (["--trend=height:1-2"], "'height' is not a kind of trend"),
        (["--trend=peak:1-2", "--trend=peak:1-2"], "given more than once"),
        (["--trends-only"], "needs at least one --trend"),
        (["--trend=peak:1-2", "--trends-only", "--metrics"], "leave out --metrics"),
        (["--trend=absorbance:500"], "reference"),
        (["--mqtt=127.0.0.1:0"], "outside 1 to 65535"),
        (["--mqtt-topic=lab/"], "needs --mqtt"),
        (["--mqtt=localhost", "--mqtt-topic=lab/+/x"], "wildcard"),
    ]
    for args, reason in cases:
        result = run("--source=test", "--count=1", *args)
        lines = result.stderr.splitlines()
        check(result.returncode == 2 and result.stdout == "" and len(lines) == 1 and reason in lines[0],
              f"{args}: {result.returncode} {result.stderr!r}")


def test_lines_reach_a_broker_that_goes_away_and_comes_back():
    with Broker() as broker, tempfile.TemporaryDirectory() as tmp:
        subscriber = Subscriber(broker.port, "lab/one/")
        out = os.path.join(tmp, "lines.jsonl")
        errors = open(os.path.join(tmp, "stderr"), "w+")
        dunel = subprocess.Popen([DUNEL, "profile", "--source=test", "--interval=50", "--format=jsonl",
                                  "--trend=integral:0-320", "--trends-only", f"--mqtt=127.0.0.1:{broker.port}",
                                  "--mqtt-topic=lab/one", f"--output={out}"],
                                 env=private(tmp), stderr=errors, preexec_fn=die_with_parent)
        try:
            def lines():
                return [p for t, p in subscriber.received() if t == "lab/one/line"]
            wait_until("lines on the topic", lambda: len(lines()) >= 10)
            metadata = [p for t, p in subscriber.received() if t == "lab/one/metadata"]
            check(len(metadata) == 1 and json.loads(metadata[0])["trends"] == ["integral:0-320"], f"{metadata}")
            broker.kill()
            subscriber.close()
            time.sleep(1.5)
            broker.start()
            subscriber = Subscriber(broker.port, "lab/one/")
            wait_until("lines after the broker's return", lambda: len(lines()) >= 5, timeout=40)
            # The restarted broker had no retained metadata: sent again.
            check(any(t == "lab/one/metadata" for t, _ in subscriber.received()), "no metadata after the return")
        finally:
            dunel.send_signal(signal.SIGTERM)
            dunel.wait(timeout=10)
            subscriber.close()
        errors.seek(0)
        said = errors.read().splitlines()
        check(dunel.returncode == 0, f"exit {dunel.returncode}: {said}")
        check(len(said) == 2 and f"MQTT broker 127.0.0.1:{broker.port} lost" in said[0]
              and said[1] == f"dunel profile: MQTT broker 127.0.0.1:{broker.port} is back", f"{said}")
        # What arrived is what was written, line for line.
        with open(out) as f:
            written = f.read().splitlines()[1:]
        check(all(line in written for line in lines()), "a published line that the file does not hold")


if __name__ == "__main__":
    main([test_trend_columns_follow_the_values_in_nm, test_trends_only_in_json_lines_on_columns,
          test_bad_trends_are_one_line_and_exit_2, test_lines_reach_a_broker_that_goes_away_and_comes_back])
