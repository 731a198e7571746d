"""The profile window seen from outside: opened from the plot area's menu,
its exported CSV holds the trace it draws and the row Form2 shows."""

import os
import time

import harness.window
from harness.cases import check, wait_until
from harness.window import FORM1, FORM2, PLOT_W, PROFILE_ROW, changes, settles

TRACE = (220, 0, 0)  # the red trace's pen, drawn without smoothing


def exported_rows(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    check(lines and lines[0].startswith("# program: dunel"), f"{path} starts with {lines[:1]}")
    check("# row: 120" in lines and "# columns: 0-320" in lines and "# channel: red" in lines,
          f"{path}: metadata {[l for l in lines if l.startswith('#')]}")
    header = [i for i, line in enumerate(lines) if line.startswith("column,")]
    check(len(header) == 1 and lines[header[0]] == "column,raw,dark,reference,result", f"{path}: header {header}")
    return [line.split(",") for line in lines[header[0] + 1:]]


def trace_rows(shot, area):
    """Screen rows of the trace's colour in each screen column of area."""
    x0, y0, w, h = area
    found = {}
    for x in range(x0, x0 + w):
        ys = [y for y in range(y0, y0 + h) if shot.pixel(x, y) == TRACE]
        if ys:
            found[x] = ys
    return found


def test_opened_from_the_menu_it_exports_what_it_plots(s):
    s.click("Command3")
    changes(s, s.form2_area, times=3)
    s.right_click(FORM1[0] + 100, FORM1[1] + 100)
    time.sleep(0.5)
    s.xdotool("key", "Up", "Return")  # the last entry: Profile window…
    window = s.wait_for_window("Profile", timeout=20)
    # Below Form2 and right of Form1, so all three are in view.
    s.xdotool("windowmove", window, FORM2[0], FORM2[1] + FORM2[3] + 12)
    # At the size it asks for, not the room it was shrunk to: the trace is
    # read a column per pixel or more.
    s.xdotool("windowsize", window, 1000, 640)
    changes(s, s.form2_area, times=2)  # a few ticks reach the window too
    s.click("Command4")
    shot = settles(s, s.form2_area, still_for=1.0)
    row = [shot.pixel(FORM2[0] + x, FORM2[1] + PROFILE_ROW)[0] for x in range(PLOT_W)]
    check(len(set(row)) > 1, "row 120 of Form2 is one flat colour")

    # With the cycle stopped the window holds its profile, read back from the
    # part of it on the screen.
    x, y, w, h = s.window_geometry(window)
    area = (x, y, min(w, harness.window.SCREEN_W - x), min(h, harness.window.SCREEN_H - y))
    plotted = settles(s, lambda shot: shot.crop(*area), still_for=1.0)
    s.xdotool("mousemove", area[0] + area[2] - 30, area[1] + 8, "click", 1)  # the bare menu bar: focus, no edit
    s.xdotool("key", "--clearmodifiers", "ctrl+e")
    path = os.path.join(s.tmp, "window.csv")
    s.choose_file("Export profile", path)
    wait_until("the exported profile", lambda: os.path.exists(path), timeout=10)
    rows = exported_rows(path)

    check([int(r[0]) for r in rows] == list(range(PLOT_W)), "columns 0 to 320, one line each")
    values = [float(r[4]) for r in rows]
    check(values == [float(r[1]) for r in rows], "with no processing the result is the raw profile")
    check(all(r[2] == "" and r[3] == "" for r in rows), "no dark or reference was taken")
    check(values == row, f"exported {values[:12]}... is not Form2's row 120 {row[:12]}...")

    # The trace on screen: columns 0 to 320 span its width, and every flat
    # stretch lies on the row its value maps to, one row per level.
    trace = trace_rows(plotted, area)
    check(trace, f"no trace on screen: {s.keep(plotted, 'profile-window')}")
    left, right = min(trace), max(trace)
    check(right - left > 200, f"the trace spans {left}..{right} only")
    level_rows = {}
    flat = 0
    for x in range(2, PLOT_W - 2):
        # Two columns clear of any step: a step's line falls between two
        # columns' places, and the estimate of those places is good to a
        # pixel, so a flat column beside a step can land on the step.
        if len(set(values[x - 2:x + 3])) != 1:
            continue
        px = round(left + x * (right - left) / (PLOT_W - 1))
        ys = trace.get(px, [])
        check(ys, f"column {x}: nothing drawn at screen x {px}: {s.keep(plotted, 'profile-window')}")
        y = sorted(ys)[len(ys) // 2]
        level_rows.setdefault(values[x], set()).add(y)
        flat += 1
    check(flat > PLOT_W // 2, "too few flat stretches to read the trace")
    for value, ys in level_rows.items():
        check(max(ys) - min(ys) <= 1, f"value {value} drawn at rows {sorted(ys)}: {s.keep(plotted, 'profile-window')}")
    levels = sorted(level_rows)
    check(len(levels) >= 2, f"levels {levels}")
    ordered = [min(level_rows[v]) for v in levels]
    check(ordered == sorted(ordered, reverse=True), f"higher values are not drawn higher: {list(zip(levels, ordered))}")


def test_opened_at_start_it_starts_the_cycle_and_leaves_form1_in_view(s):
    s.start_dunel("--profile-window")
    window = s.wait_for_window("Profile", timeout=20)
    # No click on "start": the frames come by themselves.
    changes(s, s.form2_area, times=3)
    x, y, w, h = s.window_geometry(window)
    f1x, f1y, f1w, f1h = FORM1
    check(x >= f1x + f1w or y >= f1y + f1h, f"the profile window at {(x, y, w, h)} covers Form1 at {FORM1}")
    check(x + w <= harness.window.SCREEN_W and y + h <= harness.window.SCREEN_H, f"the profile window {(x, y, w, h)} is off the screen")


test_opened_at_start_it_starts_the_cycle_and_leaves_form1_in_view.starts_itself = True


if __name__ == "__main__":
    harness.window.main([test_opened_from_the_menu_it_exports_what_it_plots,
                         test_opened_at_start_it_starts_the_cycle_and_leaves_form1_in_view])
