"""Saving and recording from the right-click menu and Form1's shortcuts, seen
from outside: the files hold what the plot shows."""

import os
import time

import harness.window
from harness.cases import check, wait_until
from harness.window import FORM1, FORM2, PLOT_BASE, PLOT_W, PROFILE_ROW, RED, changes, settles


def data_lines(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    check(text.endswith("\n"), f"{path} does not end with a whole line")
    lines = text.splitlines()
    check(lines and lines[0].startswith("# program: dunel"), f"{path} starts with {lines[:1]}")
    header = [line for line in lines if line.startswith("time,")]
    check(len(header) == 1 and header[0].split(",")[3:] == [str(x) for x in range(PLOT_W)],
          f"{path}: header {header[:1]}")
    return [line.split(",") for line in lines if not line.startswith("#") and not line.startswith("time,")]


def test_saved_profile_holds_the_trace_on_screen(s):
    s.click("Command3")
    changes(s, s.form2_area, times=3)
    s.click("Command4")
    shot = settles(s, lambda shot: (s.plot_area(shot), s.form2_area(shot)), still_for=1.0)

    path = os.path.join(s.tmp, "profile.csv")
    s.right_click(FORM1[0] + 100, FORM1[1] + 100)
    time.sleep(0.5)
    s.xdotool("key", "Down", "Return")  # the first entry: Save profile as CSV…
    s.choose_file("Save profile", path)
    wait_until("the saved profile", lambda: os.path.exists(path), timeout=10)

    rows = data_lines(path)
    check(len(rows) == 1, f"{len(rows)} profiles in a single save")
    values = [int(v) for v in rows[0][3:]]
    plot = s.plot_area(shot)
    for x, v in enumerate(values):
        check(plot.pixel(x, PLOT_BASE - v) == RED, f"column {x}: value {v} is not on the trace ({s.keep(shot, 'trace')})")
        check(shot.pixel(FORM2[0] + x, FORM2[1] + PROFILE_ROW)[0] == v, f"column {x}: {v} is not Form2's red")
    check(len(set(values)) > 1, "a flat profile proves little")


def test_recording_from_form2_and_the_shortcut_has_one_line_per_tick(s):
    s.select_all_and_type("Text1", "200")
    s.click("Command3")
    changes(s, s.form2_area, times=2)

    path = os.path.join(s.tmp, "recording.csv")
    s.right_click(FORM2[0] + 50, FORM2[1] + 50)
    time.sleep(0.5)
    s.xdotool("key", "Up", "Up", "Return")  # above the profile window: Record profiles to CSV…
    s.choose_file("Record profiles", path)
    started = time.monotonic()
    time.sleep(3.0)
    s.click("Label1")  # Form1 has the focus for its shortcut
    s.xdotool("key", "--clearmodifiers", "ctrl+r")
    elapsed = time.monotonic() - started
    count = len(data_lines(path))
    time.sleep(1.0)
    rows = data_lines(path)
    check(len(rows) == count, f"the recording grew from {count} to {len(rows)} lines after it was stopped")

    # One line per 200 ms tick: as many as the time allowed, evenly spaced,
    # each a profile of its own frame.
    check(abs(len(rows) - elapsed / 0.2) <= 3, f"{len(rows)} lines in {elapsed:.1f} s of 200 ms ticks")
    seconds = [float(r[1]) for r in rows]
    gaps = [b - a for a, b in zip(seconds, seconds[1:])]
    check(all(0.1 <= g <= 0.35 for g in gaps), f"gaps between lines: {gaps}")
    check(all(len(r) == 3 + PLOT_W for r in rows), "a line with a missing field")
    check(len({tuple(r[3:]) for r in rows}) > len(rows) // 2, "the profiles of a moving picture repeat")
    # The frame numbers of the grabs: known, never falling, new frames at 30 fps.
    sequences = [int(r[2]) for r in rows]
    check(all(a < b for a, b in zip(sequences, sequences[1:])), f"sequence numbers {sequences}")


if __name__ == "__main__":
    harness.window.main([
        test_saved_profile_holds_the_trace_on_screen,
        test_recording_from_form2_and_the_shortcut_has_one_line_per_tick,
    ])
