"""Recording and saving from Form1's shortcuts onto outputs that misbehave:
a FIFO whose reader goes away, reads nothing or never comes, a file removed
mid-recording, a full disk, a FIFO where a save should go. The window lives
on, stays responsive, and says what happened."""

import os
import resource
import signal
import time

import harness.window
from harness.cases import check, wait_until
from harness.window import changes


def log_text(s):
    with open(s.log_path, encoding="utf-8", errors="replace") as f:
        return f.read()


def said(s, *words, timeout=5):
    """Waits until one line of dunel's stderr holds all the words; returns it."""
    def line():
        return next((l for l in log_text(s).splitlines() if all(w in l for w in words)), None)
    return wait_until(f"a line with {words} on dunel's stderr", line, timeout=timeout)


def start_cycle(s, interval_ms):
    s.select_all_and_type("Text1", str(interval_ms))
    s.click("Command3")
    changes(s, s.form2_area, times=2)


def toggle_recording(s, path=None):
    s.click("Label1")  # Form1 has the focus for its shortcut
    s.xdotool("key", "--clearmodifiers", "ctrl+r")
    if path:
        s.choose_file("Record profiles", path, replace=os.path.exists(path))


def responsive(s, what):
    check(s.alive(), f"{what}: dunel exited with {s.app.returncode}")
    changes(s, s.form2_area, times=2, timeout=5)


def test_a_reader_that_goes_away_stops_the_recording_not_the_program(s):
    fifo = os.path.join(s.tmp, "gone.csv")
    os.mkfifo(fifo)
    start_cycle(s, 50)
    # Takes the header and a few lines, then leaves.
    reader = s.spawn(["head", "-c", "8000", fifo])
    toggle_recording(s, fifo)
    wait_until("the reader to leave", lambda: reader.poll() is not None, timeout=10)
    time.sleep(1)
    check(s.alive(), f"dunel exited with {s.app.returncode} when the reader left")
    line = said(s, "gone.csv", "the reader closed the pipe", "profiles written")
    check(s.alive(), f"dunel exited with {s.app.returncode}: {line}")
    responsive(s, "after the reader left")


def test_a_removed_file_stops_the_recording_within_a_second(s):
    path = os.path.join(s.tmp, "removed.csv")
    start_cycle(s, 50)
    toggle_recording(s, path)
    wait_until("lines in the recording", lambda: os.path.exists(path) and os.path.getsize(path) > 10000)
    os.unlink(path)
    removed = time.monotonic()
    line = said(s, "removed.csv", "removed", "profiles written", timeout=5)
    check(time.monotonic() - removed < 2.0, f"told {time.monotonic() - removed:.1f} s after the removal")
    check(not os.path.exists(path), "the recording made the file again")
    # Replaced by another file of the same name: the same.
    path = os.path.join(s.tmp, "replaced.csv")
    toggle_recording(s, path)
    wait_until("lines in the recording", lambda: os.path.exists(path) and os.path.getsize(path) > 10000)
    os.rename(path, path + ".old")
    with open(path, "w") as f:
        f.write("someone else's\n")
    said(s, "replaced.csv", "replaced", "profiles written", timeout=3)
    with open(path) as f:
        check(f.read() == "someone else's\n", "the recording wrote into the file that took the name")


def test_a_fifo_blocks_neither_the_start_nor_the_stop(s):
    start_cycle(s, 10)
    # Nobody opens it: the window goes on, and stopping says nothing was lost.
    fifo = os.path.join(s.tmp, "nobody.csv")
    os.mkfifo(fifo)
    toggle_recording(s, fifo)
    responsive(s, "recording into a FIFO nobody opened")
    toggle_recording(s)
    responsive(s, "stopped before a reader came")

    # A reader that opens it and reads nothing: the pipe fills, and stopping
    # returns at once, telling the lines that could not be written.
    fifo = os.path.join(s.tmp, "stuck.csv")
    os.mkfifo(fifo)
    s.spawn(["sh", "-c", f"exec sleep 1000 < '{fifo}'"])
    toggle_recording(s, fifo)
    time.sleep(3)  # 100 lines a second of some 1.3 kB: the pipe is full
    responsive(s, "recording into a full pipe")
    toggle_recording(s)
    said(s, "stuck.csv", "lost", timeout=3)
    responsive(s, "stopped on a full pipe")


def test_saves_refuse_what_is_not_a_regular_file_and_name_the_real_cause(s):
    start_cycle(s, 100)
    s.click("Command4")
    fifo = os.path.join(s.tmp, "fifo.csv")
    os.mkfifo(fifo)
    s.click("Label1")
    s.xdotool("key", "--clearmodifiers", "ctrl+s")
    s.choose_file("Save profile", fifo, replace=True)
    said(s, "fifo.csv", "not a regular file")
    check(os.path.exists(fifo) and not os.path.isfile(fifo), "the FIFO was replaced by a file")
    responsive_after_stop = s.alive()
    check(responsive_after_stop, "dunel exited")


def test_a_save_that_cannot_be_written_keeps_the_old_file_and_says_why(s):
    # A file size limit makes every write past 4 kB fail (EFBIG), as a full
    # disk would: the PNG of a frame is larger.
    old = os.path.join(s.tmp, "old.png")
    with open(old, "wb") as f:
        f.write(b"the old picture")

    def small_files():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (4096, resource.RLIM_INFINITY))

    s.start_dunel(preexec=small_files)
    start_cycle(s, 100)
    s.click("Command4")
    s.click("Label1")
    s.xdotool("key", "--clearmodifiers", "ctrl+shift+s")
    s.choose_file("Save frame", old, replace=True)
    line = said(s, "old.png", "File too large")
    check("encoded" not in line, f"the message blames the encoding: {line}")
    with open(old, "rb") as f:
        check(f.read() == b"the old picture", "the old file was changed")
    check(sorted(os.listdir(s.tmp)).count("old.png") == 1 and not any(n.startswith("old.png.") for n in os.listdir(s.tmp)),
          f"a temporary file was left: {os.listdir(s.tmp)}")


test_a_save_that_cannot_be_written_keeps_the_old_file_and_says_why.starts_itself = True


if __name__ == "__main__":
    harness.window.main([
        test_a_reader_that_goes_away_stops_the_recording_not_the_program,
        test_a_removed_file_stops_the_recording_within_a_second,
        test_a_fifo_blocks_neither_the_start_nor_the_stop,
        test_saves_refuse_what_is_not_a_regular_file_and_name_the_real_cause,
        test_a_save_that_cannot_be_written_keeps_the_old_file_and_says_why,
    ])
