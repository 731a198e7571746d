"""The preview check box and the two device dialogs."""

import time

import harness.window
from harness.cases import check, wait_until
from harness.window import BLACK, FORM1_TITLE, FORM2_TITLE, PLOT_H, PLOT_W, RED, changes, settles


def test_preview_box_freezes_and_resumes_preview(s):
    preview = lambda shot: s.region(shot, "VideoCap1")
    changes(s, preview, times=2)  # live: the bars scroll and the snow moves

    s.click("Check1", dx=7)  # on the tick box
    settles(s, preview, still_for=1.0)
    s.click("Check1", dx=7)
    changes(s, preview, times=3)


def plot_is_black(s):
    plot = s.plot_area(s.screenshot())
    return all(plot.pixel(x, y) in (BLACK, RED) for x in range(0, PLOT_W, 10) for y in range(0, PLOT_H, 10))


# Button, a word of the dialog's caption.
DIALOGS = [("Command1", "Format"), ("Command2", "Source")]


def test_device_dialogs_open_modal_and_close_on_escape(s):
    form1 = s.wait_for_window(FORM1_TITLE)
    own = {form1, s.wait_for_window(FORM2_TITLE)}
    probed = []
    for button, word in DIALOGS:
        s.click(button)
        dialog = wait_until(f"the {word} dialog", lambda: set(s.visible_windows(word)) - own, timeout=20).pop()
        s.keep(s.screenshot(), f"{word}-dialog")
        title = s.window_title(dialog)
        check(word in title, f"{button} opened {title!r}")
        check("_NET_WM_STATE_MODAL" in s.window_property(dialog, "_NET_WM_STATE"), f"{title!r} is not modal")
        check(f"{form1:#x}" in s.window_property(dialog, "WM_TRANSIENT_FOR"), f"{title!r} does not belong to Form1")

        dx, dy, dw, dh = s.window_geometry(dialog)
        bx, by, bw, bh = s.screen_rect("Command3")
        if bx + bw <= dx or dx + dw <= bx or by + bh <= dy or dy + dh <= by:
            # Form1 takes no clicks meanwhile: start, which this dialog
            # leaves uncovered, must not start the cycle.
            s.click("Command3")
            time.sleep(0.5)
            probed.append(word)
        if s.xdotool("getwindowfocus").strip() != str(dialog):
            s.xdotool("windowfocus", "--sync", dialog)
        s.xdotool("key", "Escape")
        wait_until(f"the {word} dialog to close", lambda: dialog not in s.visible_windows(word), timeout=15)
        check(s.alive(), f"dunel ended when the {word} dialog closed")
        check(not plot_is_black(s), f"the cycle started while the {word} dialog was open")

    check(probed, "every dialog covers the start button, so none was checked for modality")

    # Form1 answers again once the dialogs are gone.
    s.click("Command3")
    wait_until("the cycle to start after the dialogs", lambda: plot_is_black(s), timeout=20)
    changes(s, s.form2_area, times=2)


if __name__ == "__main__":
    harness.window.main([
        test_preview_box_freezes_and_resumes_preview,
        test_device_dialogs_open_modal_and_close_on_escape,
    ])
