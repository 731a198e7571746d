"""`dunel profile` as a user runs it: no display, options, signals, pipes.

Every run gets an environment without DISPLAY, WAYLAND_DISPLAY and
QT_QPA_PLATFORM, so each case also shows that the command needs no display.
"""

import glob
import os
import re
import resource
import signal
import subprocess
import tempfile
import time

from harness.cases import Failure, check
from harness.profile import DUNEL, ENV, data_rows, main, run


def test_help_and_the_main_help_list_the_subcommand():
    main = subprocess.run([DUNEL, "--help"], env=ENV, capture_output=True, text=True, timeout=30)
    check(main.returncode == 0 and "dunel profile" in main.stdout, f"dunel --help: {main.stdout!r}")
    sub = run("--help")
    check(sub.returncode == 0 and "--control=NAME=VALUE" in sub.stdout and sub.stderr == "", f"{sub}")


def test_bad_options_are_one_line_and_exit_2():
    cases = [
        ["--interval=abc"], ["--interval=0"], ["--count=1.5"], ["--duration=-1"], ["--size=640"],
        ["--size=0x480"], ["--columns=9-3"], ["--row=x"], ["--band=0"], ["--channel=purple"], ["--format=xml"],
        ["--control=exposure"], ["--rate=fast"], ["--source=video0"], ["--bogus"], ["--row"],
        # Only the device can tell these are wrong: still a bad option.
        ["--source=test", "--size=333x222"],
        ["--source=test", "--control=exposure_time_absolute=100"],
        ["--source=test", "--control=brightness=99999"],
        ["--source=test", "--pixel-format=H264"],
    ]
    for args in cases:
        result = run(*args)
        lines = result.stderr.splitlines()
        check(result.returncode == 2, f"{args}: exit {result.returncode}, stderr {result.stderr!r}")
        check(len(lines) == 1 and lines[0].startswith("dunel profile: "), f"{args}: stderr {result.stderr!r}")
        check(result.stdout == "", f"{args}: wrote {result.stdout[:80]!r}")
    named = run("--source=test", "--control=brightness=99999").stderr
    check("brightness" in named, f"the refusal does not name the control: {named!r}")


def test_version_in_both_spellings():
    for flag in ("--version", "-V"):
        result = subprocess.run([DUNEL, flag], env=ENV, capture_output=True, text=True, timeout=30)
        check(result.returncode == 0 and re.fullmatch(r"dunel \d+\.\d+\.\d+\n", result.stdout), f"{flag}: {result}")


def test_a_path_that_is_no_camera_is_told_as_the_window_tells_it():
    with tempfile.TemporaryDirectory() as tmp:
        # A name that is not valid text must reach the system as its bytes:
        # the file exists, so the answer is about it, not about a missing one.
        odd = os.path.join(os.fsencode(tmp), b"video\xff")
        open(odd, "wb").close()
        cases = [(b"/dev/video99", "No such file or directory"), (b"/tmp", "is a directory"),
                 (odd, "is empty, not a picture or video")]
        for path, reason in cases:
            window = subprocess.run([DUNEL, b"--source=" + path], env=ENV, capture_output=True, timeout=30)
            command = subprocess.run([DUNEL, "profile", b"--source=" + path], env=ENV, capture_output=True,
                                     timeout=30)
            said = window.stderr.decode(errors="replace").removeprefix("dunel: ")
            check(window.returncode == 2 and reason in said and len(said.splitlines()) == 1, f"{path}: {window}")
            check(command.returncode == window.returncode, f"{path}: exit {command.returncode} against the window's 2")
            check(command.stderr.decode(errors="replace") == "dunel profile: " + said, f"{path}: {command.stderr!r}")
            check("Success" not in said, f"{path}: {said!r}")


def test_no_camera_and_unwritable_output_are_exit_1():
    if not glob.glob("/dev/video*"):
        result = run()
        check(result.returncode == 1 and "no camera" in result.stderr, f"default device: {result}")
    out = tempfile.mkdtemp()
    result = run("--source=test", f"--output={out}/missing/x.csv", "--count=1")
    check(result.returncode == 1 and "missing/x.csv" in result.stderr, f"unwritable output: {result}")


def test_blank_pixel_format_is_refused_like_an_empty_one():
    for value in ("", "  ", " \t"):
        result = run("--source=test", "--count=1", f"--pixel-format={value}")
        check(result.returncode == 2 and result.stderr.startswith("dunel profile: --pixel-format"), f"{value!r}: {result}")


def test_output_file_names_are_bytes_and_dash_is_standard_output():
    with tempfile.TemporaryDirectory() as tmp:
        name = os.path.join(os.fsencode(tmp), b"a\xff\xfe.csv")
        result = subprocess.run([DUNEL, "profile", "--source=test", "--count=1", b"--output=" + name], env=ENV,
                                capture_output=True, timeout=30)
        check(result.returncode == 0, f"{result}")
        check(os.listdir(os.fsencode(tmp)) == [b"a\xff\xfe.csv"], f"written as {os.listdir(os.fsencode(tmp))}")
    dash = run("--source=test", "--count=2", "--output=-")
    check(dash.returncode == 0 and len(data_rows(dash.stdout)) == 2, f"--output=-: {dash.returncode} {dash.stderr!r}")


def test_a_closed_standard_output_is_a_write_error():
    # Closed, descriptor 1 would be the next file opened (GLib's eventfd)
    # and get the lines.
    result = subprocess.run(f"'{DUNEL}' profile --source=test --count=3 >&-", shell=True, env=ENV,
                            capture_output=True, text=True, timeout=30)
    check(result.returncode == 1 and "Bad file descriptor" in result.stderr, f"{result}")
    check(len(result.stderr.splitlines()) == 1, f"{result.stderr!r}")


def test_too_few_descriptors_is_a_clear_error_not_an_abort():
    # However few descriptors the system allows, the command either runs or
    # fails with one line and exit 1; it is never ended by a signal.
    if "ASAN_OPTIONS" in os.environ or "UBSAN_OPTIONS" in os.environ:
        # The sanitizers probe memory through a pipe of their own: with no
        # descriptor left they report every checked object as invalid.
        print("  (not under the sanitizers: they need descriptors themselves)")
        return

    def limit(n):
        return lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (n, n))

    for n in range(4, 17):
        result = subprocess.run([DUNEL, "profile", "--source=test", "--count=1"], env=ENV, capture_output=True,
                                timeout=30, text=True, preexec_fn=limit(n))
        check(result.returncode in (0, 1), f"{n} descriptors: exit {result.returncode}, stderr {result.stderr!r}")
        if result.returncode == 1:
            ours = [line for line in result.stderr.splitlines() if line.startswith("dunel profile: ")]
            check(len(ours) == 1, f"{n} descriptors: stderr {result.stderr!r}")


def test_count_output_file_and_a_narrow_frame():
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "out.csv")
        result = run("--source=test", "--size=320x240", "--interval=20", "--count=4", f"--output={path}")
        check(result.returncode == 0 and result.stdout == "" and result.stderr == "", f"{result}")
        with open(path, encoding="utf-8") as f:
            text = f.read()
        check("320×240" in text.splitlines()[3], f"format line: {text[:300]!r}")
        rows = data_rows(text)
        check(len(rows) == 4, f"{len(rows)} lines for --count=4")
        check(all(r[3 + 319] != "" and r[3 + 320] == "" for r in rows), "column 320 of a 320-wide frame is not empty")


def test_sigint_mid_run_leaves_whole_lines_and_exit_0():
    for number in (signal.SIGINT, signal.SIGTERM):
        proc = subprocess.Popen([DUNEL, "profile", "--source=test", "--interval=10"], env=ENV,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        os.set_blocking(proc.stdout.fileno(), False)
        seen = b""
        deadline = time.monotonic() + 20
        while seen.count(b"\n") < 30 and time.monotonic() < deadline:
            time.sleep(0.02)
            seen += proc.stdout.read() or b""
        proc.send_signal(number)
        try:
            rest, err = proc.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            raise Failure(f"signal {number} did not end it")
        text = (seen + (rest or b"")).decode()
        check(proc.returncode == 0, f"signal {number}: exit {proc.returncode}, stderr {err!r}")
        check(err == b"", f"signal {number}: stderr {err!r}")
        check(len(data_rows(text)) >= 20, f"signal {number}: only {len(data_rows(text))} lines")


def test_a_reader_that_goes_away_ends_it_promptly_and_quietly():
    started = time.monotonic()
    result = subprocess.run(f"'{DUNEL}' profile --source=test --interval=20 | head -n 3", shell=True, env=ENV,
                            capture_output=True, text=True, timeout=30)
    elapsed = time.monotonic() - started
    check(result.returncode == 0, f"pipeline exit {result.returncode}")
    check(result.stderr == "", f"error text: {result.stderr!r}")
    check(result.stdout.splitlines()[0].startswith("# program: dunel"), f"{result.stdout!r}")
    check(elapsed < 10, f"took {elapsed:.1f} s to notice the reader had gone")
    # The same, when head takes only part of the header: nothing hangs, nothing is said.
    proc = subprocess.Popen([DUNEL, "profile", "--source=test", "--format=jsonl"], env=ENV, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    proc.stdout.readline()
    proc.stdout.readline()
    proc.stdout.close()
    try:
        err = proc.stderr.read()
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        raise Failure("a closed pipe did not end the stream")
    check(proc.returncode == 0 and err == b"", f"exit {proc.returncode}, stderr {err!r}")


if __name__ == "__main__":
    main([v for k, v in globals().items() if k.startswith("test_")])
