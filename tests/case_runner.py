"""What every Python test script here shares: a failed check, and the loop
that runs the cases one after another, reports each and tells the exit
status. Standard library only: the scripts also run inside the test VM."""

import sys
import time
import traceback


class Failure(AssertionError):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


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
