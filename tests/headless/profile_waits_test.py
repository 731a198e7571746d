"""`dunel profile` when time or the output stands still: a stopped process,
a FIFO nobody opens or nobody reads, lines longer than a pipe takes in one
piece."""

import os
import signal
import subprocess
import tempfile
import time

from harness.cases import Failure, check
from harness.profile import DUNEL, ENV, data_rows, main


def read_lines(fd, n, timeout):
    """The first n lines from a non-blocking descriptor, each with the time it came."""
    got, buffer, deadline = [], b"", time.monotonic() + timeout
    while len(got) < n and time.monotonic() < deadline:
        try:
            chunk = os.read(fd, 1 << 16)
        except BlockingIOError:
            time.sleep(0.005)
            continue
        if not chunk:
            break
        buffer += chunk
        while b"\n" in buffer:
            line, buffer = buffer.split(b"\n", 1)
            got.append((time.monotonic(), line.decode()))
    return got


def ended_by(proc, timeout):
    try:
        return proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        raise Failure(f"still running {timeout} s after the signal")


def test_after_a_stall_the_next_line_keeps_to_the_grid():
    # Stopped for 3.5 intervals: the late tick gives one line, and the next
    # one comes on the grid, not at once after it.
    proc = subprocess.Popen([DUNEL, "profile", "--source=test", "--interval=1000"], env=ENV, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    try:
        os.set_blocking(proc.stdout.fileno(), False)
        first = [line for _, line in read_lines(proc.stdout.fileno(), 10, 20) if line[:1].isdigit()]
        check(len(first) == 1, f"no first line: {first}")
        time.sleep(0.3)
        proc.send_signal(signal.SIGSTOP)
        time.sleep(3.5)
        proc.send_signal(signal.SIGCONT)
        after = read_lines(proc.stdout.fileno(), 3, 10)
    finally:
        proc.kill()
        proc.wait()
    check(len(after) == 3, f"{len(after)} lines after the stall")
    seconds = [float(line.split(",")[1]) for _, line in after]
    # The late line, then lines on the grid: at whole seconds.
    check(all(abs(s - round(s)) < 0.05 for s in seconds[1:]), f"off the grid after the stall: seconds {seconds}")
    check(seconds[1] - seconds[0] > 0.1, f"lines bunched after the stall: seconds {seconds}")
    sequences = [line.split(",")[2] for _, line in after]
    check(len(set(sequences)) == 3, f"one frame written twice: {sequences}")


def catching(proc, numbers, timeout=15):
    """Waits until the process has handlers for these signals (a slow build
    takes a while to install them), then a moment for it to reach its wait."""
    mask = sum(1 << (n - 1) for n in numbers)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        with open(f"/proc/{proc.pid}/status") as status:
            caught = next(int(line.split()[1], 16) for line in status if line.startswith("SigCgt:"))
        if caught & mask == mask:
            time.sleep(0.5)
            return
        time.sleep(0.05)
    raise Failure(f"no handlers for signals {numbers} after {timeout} s")


def test_signals_end_it_while_the_output_waits():
    with tempfile.TemporaryDirectory() as tmp:
        fifo = os.path.join(tmp, "fifo")
        for number in (signal.SIGINT, signal.SIGTERM):
            # Nobody has opened the FIFO yet.
            os.mkfifo(fifo)
            proc = subprocess.Popen([DUNEL, "profile", "--source=test", f"--output={fifo}"], env=ENV,
                                    stderr=subprocess.PIPE)
            catching(proc, (signal.SIGINT, signal.SIGTERM))
            proc.send_signal(number)
            code = ended_by(proc, 3)
            check(code == 0 and proc.stderr.read() == b"", f"signal {number} before a reader: exit {code}")

            # A reader that opened it and reads nothing, until the pipe is full.
            proc = subprocess.Popen([DUNEL, "profile", "--source=test", "--interval=5", f"--output={fifo}"],
                                    env=ENV, stderr=subprocess.PIPE)
            reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
            try:
                catching(proc, (signal.SIGINT, signal.SIGTERM))
                time.sleep(2.0)
                proc.send_signal(number)
                code = ended_by(proc, 3)
                check(code == 0 and proc.stderr.read() == b"", f"signal {number} on a full pipe: exit {code}")
                text = b""
                while chunk := os.read(reader, 1 << 16):
                    text += chunk
                # 2.5 s at 5 ms would be some 600 kB: far less means it waited.
                check(30000 < len(text) < 300000, f"{len(text)} bytes before the signal: was the pipe full?")
                data_rows(text.decode())
            finally:
                os.close(reader)
                os.unlink(fifo)


def test_lines_longer_than_a_pipe_takes_at_once_are_cut_only_at_the_end():
    # 65,536 columns: a line of about 64 KiB, many pieces of 4096 bytes. A
    # kill can cut the last line only, which then has no line end.
    columns = 65536
    for _ in range(2):
        proc = subprocess.Popen([DUNEL, "profile", "--source=test", "--interval=2", f"--columns=0-{columns - 1}"],
                                env=ENV, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        os.set_blocking(proc.stdout.fileno(), False)
        text, deadline = b"", time.monotonic() + 3
        while time.monotonic() < deadline:
            try:
                text += os.read(proc.stdout.fileno(), 1 << 20)
            except BlockingIOError:
                time.sleep(0.001)
        proc.kill()
        proc.wait()
        text = (text + (proc.stdout.read() or b"")).decode()
        whole, _, cut = text.rpartition("\n")
        rows = data_rows(whole + "\n", columns=columns)
        check(len(rows) > 3, f"{len(rows)} lines in 3 s")
        check(cut == "" or len(cut.split(",")) < 3 + columns, "a cut line is a whole one")


if __name__ == "__main__":
    main([v for k, v in globals().items() if k.startswith("test_")])
