"""A failed check, waiting for a condition, and the loop that runs the cases
one after another, reports each and tells the exit status."""

import sys
import time
import traceback


class Failure(AssertionError):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_until(what, probe, timeout=15.0, interval=0.1):
    """Polls probe() until it returns something truthy; fails after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        result = probe()
        if result:
            return result
        if time.monotonic() >= deadline:
            raise Failure(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


def holds(what, probe, duration=1.0, interval=0.1):
    """Fails if probe() turns falsy at any poll within duration seconds."""
    deadline = time.monotonic() + duration
    while time.monotonic() < deadline:
        check(probe(), f"{what} stopped holding")
        time.sleep(interval)
    check(probe(), f"{what} stopped holding")


def run_cases(cases, run=lambda case: case(), on_failure=None, after=None):
    """Runs run(case) for each case and prints "ok" or "FAIL" with its time
    (a failure with its traceback, then on_failure(case)); after(case) comes
    last, whatever happened. Returns the number of cases that failed."""
    failed = 0
    for case in cases:
        started = time.monotonic()
        try:
            run(case)
        except Exception:
            failed += 1
            print(f"FAIL {case.__name__} ({time.monotonic() - started:.1f} s)", flush=True)
            traceback.print_exc(file=sys.stdout)
            if on_failure:
                on_failure(case)
        else:
            print(f"ok   {case.__name__} ({time.monotonic() - started:.1f} s)", flush=True)
        finally:
            if after:
                after(case)
    print(f"{len(cases) - failed} passed, {failed} failed", flush=True)
    return failed
