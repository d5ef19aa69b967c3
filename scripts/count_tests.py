"""Counts the tests a suite ran and how many of them were skipped, from ctest's log of its last run
(build/PRESET/Testing/Temporary/LastTest.log) or from the output of a unittest run, so that a count that shrinks
from one run to the next shows.

    python3 scripts/count_tests.py LOG

Inside a ctest test, the tests of unittest ("Ran N tests", "skipped=K") and of GoogleTest ("N tests from ... ran",
"SKIPPED ] K tests") are counted one by one; any other ctest test counts as one.
"""
import re
import sys


def count(text):
    """The tests a piece of output shows run, and how many of them were skipped."""
    unittest_runs = [int(n) for n in re.findall(r"^Ran (\d+) tests? in ", text, re.M)]
    if unittest_runs:
        skipped = re.findall(r"^(?:OK|FAILED) \(.*?skipped=(\d+)", text, re.M)
        return sum(unittest_runs), sum(int(n) for n in skipped)
    gtest_runs = [int(n) for n in re.findall(r"^\[==========\] (\d+) tests? from .* ran\.", text, re.M)]
    if gtest_runs:
        skipped = re.findall(r"^\[  SKIPPED \] (\d+) tests?,", text, re.M)
        return sum(gtest_runs), sum(int(n) for n in skipped)
    return 1, int(bool(re.search(r"^Test (?:Skipped|Not Run)", text, re.M)))


def main():
    with open(sys.argv[1], encoding="utf-8", errors="replace") as f:
        log = f.read()
    sections = re.split(r"^\d+/\d+ Testing: \S+$", log, flags=re.M)[1:] or [log]
    counts = [count(section) for section in sections]
    ran, skipped = sum(c[0] for c in counts), sum(c[1] for c in counts)
    print("%d tests ran, %d of them skipped" % (ran, skipped))


if __name__ == "__main__":
    main()
