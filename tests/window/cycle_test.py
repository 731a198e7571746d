"""The processing cycle seen from outside: the plot, Form2, the clipboard,
and the cycle entry (Text1)."""

import harness
from harness import (BLACK, FORM1, FORM2, PLOT_BASE, PLOT_H, PLOT_W, PROFILE_ROW, RED, changes, check, holds,
                     settles, wait_until)


def plot_and_form2(s):
    return lambda shot: (s.plot_area(shot), s.form2_area(shot))


def check_trace(s, shot):
    """The plot in shot is the red profile of Form2's row 120 in the same shot."""
    path = s.keep(shot, "trace")
    f1x, f1y = FORM1[:2]
    f2x, f2y = FORM2[:2]
    expected = [PLOT_BASE - shot.pixel(f2x + x, f2y + PROFILE_ROW)[0] for x in range(PLOT_W)]
    check(len(set(expected)) > 1, f"row {PROFILE_ROW} of Form2 is one flat colour: {path}")

    reds = [[] for _ in range(PLOT_W)]
    for x in range(PLOT_W):
        for y in range(PLOT_H):
            p = shot.pixel(f1x + x, f1y + y)
            if p == RED:
                reds[x].append(y)
            else:
                check(p == BLACK, f"plot pixel ({x}, {y}) is {p}, neither black nor pure red: {path}")
    # The box is exactly (0, 0)-(320, 280): the panel shows right and below it.
    for x, y in [(PLOT_W, 0), (PLOT_W, PLOT_H - 1), (0, PLOT_H), (PLOT_W - 1, PLOT_H)]:
        p = shot.pixel(f1x + x, f1y + y)
        check(p not in (BLACK, RED), f"plot box reaches ({x}, {y}): {path}")

    for x in range(PLOT_W):
        check(expected[x] in reds[x],
              f"column {x}: red {PLOT_BASE - expected[x]} in Form2 should be plotted at y={expected[x]}, "
              f"red rows are {reds[x]}: {path}")
        around = expected[max(0, x - 1):x + 2]
        stray = [y for y in reds[x] if not min(around) <= y <= max(around)]
        check(not stray, f"column {x}: red at {stray} lies off the segments through {around}: {path}")
    for x in range(PLOT_W - 1):
        lo, hi = sorted(expected[x:x + 2])
        covered = set(reds[x]) | set(reds[x + 1])
        gaps = [y for y in range(lo, hi + 1) if y not in covered]
        check(not gaps, f"segment from x={x} to x={x + 1} ({lo}..{hi}) misses rows {gaps}: {path}")


def run_stop_and_check(s, frame_size):
    """Runs a few ticks, stops, and checks the plot, Form2 and the clipboard
    against each other in one still screenshot."""
    before = s.screenshot()
    check(s.plot_area(before).pixel(10, 10) not in (BLACK, RED), "plot area drawn before the first tick")

    s.click("Command3")

    def plotted():
        plot = s.plot_area(s.screenshot())
        return plot.pixel(0, 0) == BLACK and RED in {plot.pixel(x, y) for x in range(PLOT_W) for y in range(PLOT_H)}

    wait_until("the plot box to turn black with a red trace", plotted, timeout=20)
    changes(s, s.form2_area, times=3)  # a few ticks with a moving picture

    s.click("Command4")
    shot = settles(s, plot_and_form2(s), still_for=1.0)

    check("image/png" in s.clipboard_targets(), f"clipboard offers {s.clipboard_targets()}")
    frame = s.clipboard_image()
    check((frame.width, frame.height) == frame_size,
          f"clipboard image is {frame.width}x{frame.height}, expected {frame_size[0]}x{frame_size[1]}")
    check_trace(s, shot)

    # Form2 shows the frame at its top-left at natural size, clipped to its
    # client area, and its own background beyond the frame.
    shown = s.form2_area(shot)
    background = s.screenshot().pixel(FORM1[0] + 340, FORM1[1] + 670)
    differing = 0
    for y in range(shown.height):
        for x in range(shown.width):
            inside = x < frame.width and y < frame.height
            differing += shown.pixel(x, y) != (frame.pixel(x, y) if inside else background)
    if differing:
        s.keep(frame, "clipboard")
    check(differing == 0, f"{differing} pixels of Form2 differ from the clipboard frame at its top-left")


def test_plot_traces_form2_row_and_clipboard_holds_frame(s):
    run_stop_and_check(s, (640, 480))


def test_frame_narrower_than_plot_leaves_form2_background_in_last_column(s):
    # 320x240 through the format dialog, by keyboard: Frame size, its first
    # entry, OK. Column 320 of Form2 then shows the window's background.
    s.click("Command1")
    dialog = wait_until("the Format dialog", lambda: s.visible_windows("Format"), timeout=20)[0]
    s.xdotool("key", "alt+s", "Home", "Return")
    wait_until("the Format dialog to close", lambda: dialog not in s.visible_windows("Format"), timeout=20)
    run_stop_and_check(s, (320, 240))


def test_cycle_entry_stops_resumes_and_refuses(s):
    s.click("Command3")
    changes(s, s.form2_area, times=2)

    # No number at all is an interval of 0: the cycle stands still.
    s.select_all_and_type("Text1", "abc")
    settles(s, s.form2_area, still_for=1.5)
    check(s.alive(), "dunel ended on a non-numeric cycle")
    s.select_all_and_type("Text1", "50")
    changes(s, s.form2_area, times=3)

    text1 = s.screen_rect("Text1")

    def frame_is_red(shot):
        x, y, w, h = text1
        edge = [(x + i, y) for i in range(w)] + [(x + i, y + h - 1) for i in range(w)] + \
               [(x, y + j) for j in range(h)] + [(x + w - 1, y + j) for j in range(h)]
        return sum(shot.pixel(*p) == RED for p in edge) >= 0.9 * len(edge)

    check(not s.region_has(s.screenshot(), "Text1", lambda p: p == RED), "Text1 is red before any refusal")
    # "5" then a minus in front of it: the entry reads "-5", which is refused
    # while the cycle keeps its last good interval (5 ms).
    s.select_all_and_type("Text1", "5")
    s.xdotool("key", "Home")
    s.xdotool("type", "--", "-")
    wait_until("the red frame around Text1", lambda: frame_is_red(s.screenshot()), timeout=10)
    s.keep(s.screenshot(), "refused")
    changes(s, s.form2_area, times=3)
    check(s.alive(), "dunel ended on a refused cycle")

    # The refusal tells why on hovering: a tooltip window opens by the entry.
    known = set(s.visible_windows(""))
    s.hover("Text1")
    tip = wait_until("a tooltip over the refused entry", lambda: set(s.visible_windows("")) - known, timeout=10)
    tx, ty, _, _ = s.window_geometry(next(iter(tip)))
    x, y, _, _ = text1
    check(abs(tx - x) < 200 and abs(ty - y) < 100, f"tooltip opened at ({tx}, {ty}), far from Text1")

    # Still responsive: stop halts the cycle.
    s.click("Command4")
    settles(s, s.form2_area, still_for=1.5)
    holds("dunel running after stop", s.alive, duration=0.5)

    # A good value clears the mark.
    s.select_all_and_type("Text1", "100")
    wait_until("Text1's red frame to go", lambda: not s.region_has(s.screenshot(), "Text1", lambda p: p == RED),
               timeout=10)


def test_cycle_survives_clipboard_taken_by_another_program(s):
    s.click("Command3")
    changes(s, s.form2_area, times=2)
    for _ in range(3):
        # xclip serves "hello" in the foreground until someone else takes the
        # clipboard, which the next tick must do.
        other = s.spawn([s.tools["xclip"], "-quiet", "-selection", "clipboard", "-i"], stdin_bytes=b"hello")
        wait_until("the cycle to take the clipboard back from xclip", lambda: other.poll() is not None, timeout=20)
        check(s.alive(), "dunel ended after another program owned the clipboard")
    changes(s, s.form2_area, times=3)
    check("image/png" in s.clipboard_targets(), f"clipboard offers {s.clipboard_targets()} after the takeover")
    frame = s.clipboard_image()
    check((frame.width, frame.height) == (640, 480), f"clipboard image is {frame.width}x{frame.height}")


if __name__ == "__main__":
    harness.main([
        test_plot_traces_form2_row_and_clipboard_holds_frame,
        test_frame_narrower_than_plot_leaves_form2_background_in_last_column,
        test_cycle_entry_stops_resumes_and_refuses,
        test_cycle_survives_clipboard_taken_by_another_program,
    ])
