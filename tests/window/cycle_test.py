"""The processing cycle seen from outside: the plot, Form2, the clipboard,
and the cycle entry (Text1)."""

import glob
import os
import subprocess
import time

import harness.window
from harness.cases import check, holds, wait_until
from harness.window import BLACK, PLOT_BASE, PROFILE_ROW, RED, changes, run_stop_and_check, settles


def test_plot_traces_form2_row_and_clipboard_holds_frame(s):
    run_stop_and_check(s, (640, 480))


def test_frame_narrower_than_plot_leaves_form2_background_in_last_column(s):
    # 320x240 through the format dialog, by keyboard: Frame size, its first
    # entry, OK. Column 320 of Form2 then shows the window's background.
    s.click("Command1")
    dialog = wait_until("the Format dialog", lambda: s.visible_windows("Format"), timeout=20)[0]
    # A slow (sanitized) build shows the dialog before it has the focus, and
    # keys sent meanwhile can be lost: one run closed it keeping 640x480.
    if s.xdotool("getwindowfocus").strip() != str(dialog):
        s.xdotool("windowfocus", "--sync", dialog)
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


def test_every_tick_shows_the_frame_while_another_program_writes_the_clipboard(s):
    # Form2's empty background, which a grab that lost the clipboard used to
    # show (and plot as a flat trace).
    background = s.form2_area(s.screenshot()).pixel(5, 5)
    s.select_all_and_type("Text1", "10")
    thief = s.spawn(["/bin/sh", "-c",
                     f"while :; do printf x | {s.tools['xclip']} -selection clipboard -i; sleep 0.003; done"])
    s.click("Command3")
    changes(s, s.form2_area, times=2)
    flat_form2 = flat_plot = shots = 0
    deadline = time.monotonic() + 8
    while time.monotonic() < deadline:
        shot = s.screenshot()
        shots += 1
        form2, plot = s.form2_area(shot), s.plot_area(shot)
        if all(form2.pixel(x, PROFILE_ROW) == background for x in range(0, 320, 4)):
            flat_form2 += 1
            s.keep(shot, "form2-background")
        if all(plot.pixel(x, PLOT_BASE - background[0]) == RED for x in range(0, 320, 4)):
            flat_plot += 1
            s.keep(shot, "flat-trace")
    check(thief.poll() is None, "the clipboard writer stopped")
    thief.terminate()
    thief.wait(timeout=10)
    check(s.alive(), "dunel ended while another program wrote the clipboard")
    check(flat_form2 == 0 and flat_plot == 0,
          f"{flat_form2} of {shots} screenshots show Form2's background, {flat_plot} a flat trace at its red")
    with open(s.log_path, "rb") as log:
        lost = log.read().count(b"Cannot set X11 selection owner")
    print(f"  {shots} screenshots; Qt could not take the selection {lost} times")


def test_without_a_camera_the_area_says_so_and_start_plots_no_foreign_picture(s):
    if glob.glob("/dev/video*"):
        print("  skipped: this machine has video device nodes")
        return
    # Another program's picture on the clipboard, served by xclip.
    png = os.path.join(s.tmp, "foreign.png")
    subprocess.run([s.tools["convert"], "-size", "320x240", "xc:rgb(200,50,60)", png], check=True, timeout=30)
    s.spawn([s.tools["xclip"], "-quiet", "-selection", "clipboard", "-t", "image/png", "-i", png])
    wait_until("the foreign picture on the clipboard", lambda: "image/png" in s.clipboard_targets(), timeout=10)
    s.start_dunel(default_device=True)
    notice = b"dunel: No capture device (dunel --source=test shows the test pattern)\n"
    log = lambda: open(s.log_path, "rb").read()
    wait_until("the notice on stderr", lambda: notice in log(), timeout=10)
    check(s.region_has(s.screenshot(), "VideoCap1", lambda p: p == (255, 255, 255)), "no words in the preview area")

    s.click("Command3")
    time.sleep(2)  # some twenty ticks at 100 ms
    shot = s.screenshot(keep="no-camera-started")
    foreign = (200, 50, 60)
    check(not s.region_has(shot, "VideoCap1", lambda p: p == foreign), "the preview shows the foreign picture")
    check(all(s.form2_area(shot).pixel(x, y) != foreign for x in range(0, 320, 8) for y in range(0, 240, 8)),
          "Form2 shows another program's picture")
    check(s.plot_area(shot).pixel(10, 10) not in (BLACK, RED), "the plot was drawn without a frame")
    # Once at start, once for the run of failing ticks.
    check(log().count(notice) == 2, f"stderr has the line {log().count(notice)} times: {log()!r}")


test_without_a_camera_the_area_says_so_and_start_plots_no_foreign_picture.starts_itself = True


if __name__ == "__main__":
    harness.window.main([
        test_plot_traces_form2_row_and_clipboard_holds_frame,
        test_frame_narrower_than_plot_leaves_form2_background_in_last_column,
        test_cycle_entry_stops_resumes_and_refuses,
        test_cycle_survives_clipboard_taken_by_another_program,
        test_every_tick_shows_the_frame_while_another_program_writes_the_clipboard,
        test_without_a_camera_the_area_says_so_and_start_plots_no_foreign_picture,
    ])
