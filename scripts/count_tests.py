"""Counts the tests a suite ran and how many of them were skipped, so that a count that shrinks from one run to the
next shows: from the JUnit report ctest writes (ctest --output-junit, with the whole output of every test), or from
the output of a unittest run that ctest does not run.

    python3 scripts/count_tests.py REPORT-OR-LOG

A ctest test that runs a test program counts the tests the program reports: unittest's ("Ran N tests",
"skipped=K") and GoogleTest's ("N tests from ... ran", "SKIPPED ] K tests"); any other counts as one, skipped where
the report says so.
"""
import re
import sys
from xml.etree import ElementTree


def inner_count(text):
    """The tests a test program's output shows run, and how many of them were skipped; None for no such output."""
    unittest_runs = [int(n) for n in re.findall(r"^Ran (\d+) tests? in ", text, re.M)]
    if unittest_runs:
        skipped = re.findall(r"^(?:OK|FAILED) \(.*?skipped=(\d+)", text, re.M)
        return sum(unittest_runs), sum(int(n) for n in skipped)
    gtest_runs = [int(n) for n in re.findall(r"^\[==========\] (\d+) tests? from .* ran\.", text, re.M)]
    if gtest_runs:
        skipped = re.findall(r"^\[  SKIPPED \] (\d+) tests?,", text, re.M)
        return sum(gtest_runs), sum(int(n) for n in skipped)
    return None


def main():
    path = sys.argv[1]
    with open(path, "rb") as f:
        report = f.read().lstrip().startswith(b"<?xml")
    if report:
        ran = skipped = 0
        for case in ElementTree.parse(path).getroot().iter("testcase"):
            counted = inner_count(case.findtext("system-out") or "")
            if counted is None:
                counted = 1, int(case.find("skipped") is not None)
            ran, skipped = ran + counted[0], skipped + counted[1]
    else:
        with open(path, encoding="utf-8", errors="replace") as f:
            ran, skipped = inner_count(f.read()) or (0, 0)
    print("%d tests ran, %d of them skipped" % (ran, skipped))


if __name__ == "__main__":
    main()
