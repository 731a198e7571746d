"""The two windows as they open, their captions, and the ways they close."""

import harness.window
from harness.cases import check, holds, wait_until
from harness.window import FORM1, FORM1_TITLE, FORM2, FORM2_TITLE, BLACK, changes


def ink(pixel):
    return sum(pixel) < 3 * 128  # dark text on the light panel


def glyph_shapes(picture):
    """Splits a caption into blobs of inked columns and returns their bitmaps."""
    columns = [tuple(ink(picture.pixel(x, y)) for y in range(picture.height)) for x in range(picture.width)]
    shapes, current = [], []
    for column in columns + [None]:
        if column is not None and any(column):
            current.append(column)
        elif current:
            shapes.append(tuple(current))
            current = []
    return shapes


# Control, the part of it that holds the caption (x, y, w, h inside the
# control), and how many different glyph shapes the caption must show at
# least. A missing font draws the same empty box for every character.
CAPTIONS = [
    ("Check1", (17, 0, 45, 14), 4),   # ﾌﾟﾚﾋﾞｭｰ, right of the tick box
    ("Command5", (3, 3, 49, 14), 3),  # 閉じる
    ("Label1", (0, 0, 56, 14), 4),    # 処理ｻｲｸﾙ
    ("Command1", (3, 3, 51, 14), 6),  # Ｆｏｒｍａｔ: six letters, none clipped away
]


def test_windows_open_at_stored_geometry_with_captions(s):
    form1 = s.wait_for_window(FORM1_TITLE)
    form2 = s.wait_for_window(FORM2_TITLE)
    check(s.window_title(form1) == FORM1_TITLE, f"Form1 caption is {s.window_title(form1)!r}")
    check(s.window_title(form2) == FORM2_TITLE, f"Form2 caption is {s.window_title(form2)!r}")
    check(s.window_geometry(form1) == FORM1, f"Form1 client area is {s.window_geometry(form1)}, not {FORM1}")
    check(s.window_geometry(form2) == FORM2, f"Form2 client area is {s.window_geometry(form2)}, not {FORM2}")

    shot = s.screenshot(keep="opened")
    background = shot.pixel(FORM1[0] + 340, FORM1[1] + 670)
    check(background != BLACK, "Form1's panel is black")

    # The preview widget fills its whole rectangle black around the picture,
    # so its edges show exactly where it sits.
    x, y, w, h = s.screen_rect("VideoCap1")
    for i in range(w):
        check(shot.pixel(x + i, y) == BLACK and shot.pixel(x + i, y + h - 1) == BLACK,
              f"preview area's top or bottom edge is not black at column {i}")
        check(shot.pixel(x + i, y - 1) == background and shot.pixel(x + i, y + h) == background,
              f"preview area reaches beyond its top or bottom at column {i}")
    for j in range(h):
        check(shot.pixel(x - 1, y + j) == background and shot.pixel(x + w, y + j) == background,
              f"preview area reaches beyond its left or right side at row {j}")

    for control, (cx, cy, cw, ch), least in CAPTIONS:
        rx, ry, _, _ = s.screen_rect(control)
        caption = shot.crop(rx + cx, ry + cy, cw, ch)
        path = s.keep(caption, f"caption-{control}")
        shapes = glyph_shapes(caption)
        check(len(set(shapes)) >= least,
              f"{control}'s caption shows {len(set(shapes))} different glyph shapes, expected {least} or more "
              f"(blank or boxes?): {path}")


def test_close_command_ends_program(s):
    # While the cycle runs, so the timer and the pipeline go down live.
    s.click("Command3")
    changes(s, s.form2_area, times=2)
    s.click("Command5")
    code = wait_until("dunel to exit after 閉じる", lambda: s.app.poll() is not None and [s.app.returncode],
                      timeout=20)[0]
    check(code == 0, f"dunel exited with {code} after 閉じる")
    check(not s.visible_windows("^Form"), "a window is left after 閉じる")


def test_close_box_of_form1_leaves_form2_open(s):
    form1 = s.wait_for_window(FORM1_TITLE)
    form2 = s.wait_for_window(FORM2_TITLE)
    s.click("Command3")
    changes(s, s.form2_area, times=2)
    s.send_close_request(form1)
    wait_until("Form1 to close", lambda: not s.visible_windows("^Form1 "), timeout=15)
    holds("dunel running with only Form2 open", s.alive, duration=1.5)
    check(s.visible_windows("^Form2$") == [form2], "Form2 closed along with Form1")
    # Form2 is now the last window: closing it ends the program normally.
    s.send_close_request(form2)
    code = wait_until("dunel to exit after Form2 closed", lambda: s.app.poll() is not None and [s.app.returncode],
                      timeout=20)[0]
    check(code == 0, f"dunel exited with {code} after its last window closed")


if __name__ == "__main__":
    harness.window.main([
        test_windows_open_at_stored_geometry_with_captions,
        test_close_command_ends_program,
        test_close_box_of_form1_leaves_form2_open,
    ])
