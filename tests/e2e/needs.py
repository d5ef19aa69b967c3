"""What a test needs of the machine beyond the programs it tests: a tool, a mount, a privilege.

Where that is missing the test is skipped, as suits a developer's partial machine. Under HEX2VER_STRICT_TESTS, which
the test command sets once it has installed everything, the test fails instead, naming what is missing, so that an
installation that went wrong cannot pass for a test run. The skips that are by design (a POSIX behaviour under a
Windows build, what qemu cannot bring about) are plain unittest skips and stay skips.
"""
import functools
import os
import unittest

STRICT = bool(os.environ.get("HEX2VER_STRICT_TESTS"))


def missing(what):
    """Ends the test, or the set-up of its class, for want of what: a skip, or in strict mode a failure."""
    if STRICT:
        raise AssertionError("missing, and the tests are strict: " + what)
    raise unittest.SkipTest("missing: " + what)


def needs(available, what):
    """Decorates a test method or a test class that needs what, which is there when available is true."""
    def decorate(test):
        if available:
            return test
        if isinstance(test, type):
            test.setUpClass = classmethod(lambda cls: missing(what))
            return test

        @functools.wraps(test)
        def run(*args, **kwargs):
            missing(what)
        return run
    return decorate
