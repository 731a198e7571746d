"""Starting the real binary where no window can open, and with the options of
Qt and GStreamer: a plain refusal on one line, never Qt's abort."""

import os
import subprocess
import sys
import tempfile
import time

from harness.cases import Failure, check, run_cases


def unused_x_display():
    for number in range(90, 200):
        if not os.path.exists(f"/tmp/.X11-unix/X{number}") and not os.path.exists(f"/tmp/.X{number}-lock"):
            return f":{number}"
    raise Failure("no free X display number")


def bare_env(runtime, **extra):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM", "XAUTHORITY")}
    env["XDG_RUNTIME_DIR"] = runtime  # empty: no Wayland socket to find
    env.update(extra)
    return env


def run(dunel, args, env, timeout=30):
    return subprocess.run([dunel, *args], env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)


def test_no_display_is_one_line_and_exit_1(dunel, runtime):
    cases = [
        ("DISPLAY unset", bare_env(runtime)),
        ("dead X server", bare_env(runtime, DISPLAY=unused_x_display())),
        ("wayland without compositor", bare_env(runtime, QT_QPA_PLATFORM="wayland")),
        ("xcb without server", bare_env(runtime, QT_QPA_PLATFORM="xcb", DISPLAY=unused_x_display())),
    ]
    for what, env in cases:
        result = run(dunel, ["--source=test"], env)
        lines = result.stderr.decode(errors="replace").splitlines()
        check(result.returncode == 1, f"{what}: exit code {result.returncode}, stderr {lines}")
        check(len(lines) == 1 and "no display could be opened" in lines[0] and "desktop session" in lines[0],
              f"{what}: stderr is {lines}")


def test_help_needs_no_display_and_names_the_option_families(dunel, runtime):
    result = run(dunel, ["--gst-debug=2", "--help"], bare_env(runtime))
    out = result.stdout.decode()
    check(result.returncode == 0, f"--help exited with {result.returncode}: {result.stderr!r}")
    for word in ("--source=test", "-platform", "-display", "--gst-debug"):
        check(word in out, f"--help does not mention {word}")


def test_qt_and_gstreamer_options_are_accepted(dunel, runtime):
    env = bare_env(runtime)
    proc = subprocess.Popen([dunel, "-platform", "offscreen", "--gst-debug=1", "-style", "Fusion", "--source=test"],
                            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        time.sleep(3)
        ran = proc.poll() is None
    finally:
        proc.terminate()
        _, err = proc.communicate(timeout=10)
    check(ran, f"dunel exited with {proc.returncode}: {err!r}")
    check(b"unknown option" not in err, f"an option was refused: {err!r}")

    result = run(dunel, ["--gst-bogus"], env)
    check(result.returncode == 2 and b"unknown option '--gst-bogus'" in result.stderr,
          f"--gst-bogus: exit {result.returncode}, {result.stderr!r}")


def test_device_path_bytes_reach_the_system(dunel, runtime):
    # Named with a byte that is no UTF-8: it exists, so it is not "missing".
    node = os.path.join(runtime.encode(), b"\xffcam")
    os.symlink("/dev/null", node)
    result = run(dunel, [b"--source=" + node], bare_env(runtime))
    check(result.returncode == 2 and b"not a video device" in result.stderr,
          f"exit {result.returncode}, {result.stderr!r}")


def test_a_platform_that_is_not_there_is_one_line_naming_those_that_are(dunel, runtime):
    for what, args, env in [("-platform bogus", ["-platform", "bogus"], bare_env(runtime)),
                            ("QT_QPA_PLATFORM", [], bare_env(runtime, QT_QPA_PLATFORM="bogus;nothing"))]:
        result = run(dunel, ["--source=test", *args], env)
        lines = result.stderr.decode(errors="replace").splitlines()
        check(result.returncode == 1, f"{what}: exit {result.returncode}, stderr {lines}")
        check(len(lines) == 1 and "bogus" in lines[0] and "offscreen" in lines[0] and "xcb" in lines[0],
              f"{what}: stderr {lines}")


def main():
    dunel = os.path.abspath(sys.argv[1])

    def run(case):
        with tempfile.TemporaryDirectory(prefix="dunel-start-") as runtime:
            os.chmod(runtime, 0o700)
            case(dunel, runtime)

    cases = [test_no_display_is_one_line_and_exit_1, test_help_needs_no_display_and_names_the_option_families,
             test_qt_and_gstreamer_options_are_accepted, test_device_path_bytes_reach_the_system,
             test_a_platform_that_is_not_there_is_one_line_naming_those_that_are]
    sys.exit(1 if run_cases(cases, run) else 0)


if __name__ == "__main__":
    main()
