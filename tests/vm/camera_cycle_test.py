"""The cycle on a real camera: the program opened on /dev/video0 (vivid, in
the test VM of tests/vm), started with its start button, read back from the
screen and the clipboard.

vivid's picture is its 75% colour bars with a line of frame counters near
the top, so Form2 changes from tick to tick while row 120 keeps the bars.
"""

import os

import harness.window
from harness import vivid
from harness.cases import check
from harness.window import FORM2, PROFILE_ROW, run_stop_and_check


def test_plot_traces_the_camera_row_that_form2_shows(s):
    # Form2, the plot and the clipboard agree with one another...
    run_stop_and_check(s, (640, 480))
    # ...and what they show is the camera's picture.
    shot = s.screenshot()
    bar = 640 // 8
    columns = [x for x in range(FORM2[2]) if 2 <= x % bar < bar - 2]
    off = [(x, shot.pixel(FORM2[0] + x, FORM2[1] + PROFILE_ROW)[0]) for x in columns
           if abs(shot.pixel(FORM2[0] + x, FORM2[1] + PROFILE_ROW)[0] - vivid.BAR_REDS[x // bar]) > vivid.TOLERANCE]
    check(not off, f"row {PROFILE_ROW} of Form2 is not vivid's colour bars at (column, red) {off[:10]}: "
          f"{s.keep(shot, 'not-bars')}")


if __name__ == "__main__":
    vivid.skip_without_camera()
    # Counters only: the full text would cover row 120.
    vivid.set_control("osd_text_mode", 1)
    os.environ["DUNEL_WINDOW_SOURCE"] = vivid.DEVICE
    harness.window.main([test_plot_traces_the_camera_row_that_form2_shows])
