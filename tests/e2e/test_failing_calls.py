"""End-to-end test of hex2ver's file calls failing one at a time (Linux): a shim loaded with LD_PRELOAD
(HEX2VER_FAIL_FILE_CALL, tests/helpers/fail_file_call.c) makes the k-th call of a run fail, for k = 1, 2, ... until a
run goes through undisturbed, on each way the output takes: an unnamed new file, a named one (the shim refusing
unnamed files, as a FUSE file system does), with and without a previous word image file, and the previous file
rewritten in place (it has a second link); a new named file also where renames cannot refuse to replace and
where there are no links either. Each run ends either with exit status 0 and exactly the right word image,
or with exit status 1, one message, and the directory exactly as it was: the same names, bytes, modes and owners,
nothing added. A file rewritten in place may be damaged by a failure after its first byte was written; the run must
say so all the same.

The program and the way it is run come from the environment, as hex2ver_run.py says.
"""
import collections
import os
import re
import stat
import subprocess
import unittest

from hex2ver_run import (DAMAGED, IS_ROOT, PROGRAM, SANITIZED, SMALL, SMALL_VER, WINDOWS, Hex2verCase, cannot_create,
                         message, not_found, write_failed)
from hexfiles import hex_text
from needs import needs

FAIL_FILE_CALL = os.environ.get("HEX2VER_FAIL_FILE_CALL")

# An import that touches files, by its name; each must be a call the shim wraps, or one of the console's or the
# dialog mode's below.
FILE_CALL = re.compile(r"^[fl]?(open|stat|read|write|close|link|rename|unlink|chown|chmod|truncate|allocate|sync|"
                       r"seek|dup|mkdir|rmdir|access|fcntl|getrandom|(list|get|set|remove)xattr|copy_file_range)")
NOT_THE_RUNS_FILES = {"fwrite",  # the console's stdio, on standard output and error
                      "access"}  # the dialog mode's search for zenity on PATH

# A way the output takes: the previous word image file, if any, whether it has a second link, the shim's settings,
# and the calls whose failure the way must meet at least.
Way = collections.namedtuple("Way", "name previous linked settings must_meet")
WAYS = [
    Way("unnamed new file", None, False, {}, {"linkat", "close"}),
    Way("unnamed file replacing", b"previous\r\n", False, {}, {"fchown", "fchmod", "linkat", "renameat", "close"}),
    Way("named new file", None, False, {"REFUSE_TMPFILE": "1"}, {"getrandom", "renameat2", "close"}),
    Way("named new file, named by a link", None, False, {"REFUSE_TMPFILE": "1", "REFUSE_NOREPLACE": "1"},
        {"linkat", "unlinkat", "close"}),
    Way("named new file, without links", None, False,
        {"REFUSE_TMPFILE": "1", "REFUSE_NOREPLACE": "1", "REFUSE_LINKS": "1"}, {"fstatat", "renameat", "close"}),
    Way("named file replacing", b"previous\r\n", False, {"REFUSE_TMPFILE": "1"},
        {"getrandom", "fchmod", "renameat", "close"}),
    Way("in place", b"previous\r\n", True, {}, {"fallocate", "ftruncate", "close"}),
]


def dynamic_symbols(path, defined):
    """The names of the functions an ELF file imports (defined False) or exports (defined True)."""
    listing = subprocess.run(["readelf", "--dyn-syms", "--wide", path], capture_output=True, text=True,
                             check=True).stdout
    names = set()
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) >= 8 and fields[0].endswith(":") and (fields[6] != "UND") == defined:
            names.add(fields[7].split("@")[0])
    return names


def snapshot(directory):
    """Every file under directory: its bytes, mode and owners, by its path."""
    files = {}
    for root, _, names in os.walk(directory):
        for name in names:
            path = os.path.join(root, name)
            info = os.lstat(path)
            with open(path, "rb") as f:
                files[os.path.relpath(path, directory)] = (f.read(), info.st_mode, info.st_uid, info.st_gid)
    return files


@unittest.skipIf(WINDOWS, "LD_PRELOAD: Linux's dynamic loader")
class FailingFileCallTest(Hex2verCase):
    @unittest.skipIf(SANITIZED, "the sanitizers' own wrappers of the file calls stand in for the imports")
    def test_the_shim_wraps_every_file_call_of_the_program(self):
        wrapped = dynamic_symbols(FAIL_FILE_CALL, defined=True)
        imported = {name for name in dynamic_symbols(PROGRAM, defined=False) if FILE_CALL.match(name)}
        self.assertIn("write", imported)
        self.assertEqual(imported - wrapped - NOT_THE_RUNS_FILES, set())

    def set_up_run(self, work, previous, linked):
        os.mkdir(work)
        with open(os.path.join(work, "fw.hex"), "w") as f:
            f.write(hex_text(SMALL))
        if previous:
            with open(os.path.join(work, "fw.ver"), "wb") as f:
                f.write(previous)
            os.chmod(os.path.join(work, "fw.ver"), 0o640)
        if linked:
            os.mkdir(os.path.join(work, "links"))
            os.link(os.path.join(work, "fw.ver"), os.path.join(work, "links", "fw.ver"))

    @needs(IS_ROOT, "root: only a writer that sees trusted.* attributes replaces a file by a new one")
    def test_every_failing_call_fails_the_run_cleanly_or_not_at_all(self):
        messages = {not_found("fw.hex"), cannot_create("fw.ver"), write_failed("fw.ver"), message(DAMAGED)}
        umask = os.umask(0)
        os.umask(umask)
        new_file = (SMALL_VER, stat.S_IFREG | 0o666 & ~umask, os.geteuid(), os.getegid())
        for way, previous, linked, settings, must_meet in WAYS:
            with self.subTest(way=way):
                met = set()
                for k in range(1, 1000):
                    work, report = self.path("%s-%d" % (way, k)), self.path("%s-%d.calls" % (way, k))
                    self.set_up_run(work, previous, linked)
                    before = snapshot(work)
                    env = dict(settings, LD_PRELOAD=FAIL_FILE_CALL, FAIL_AT=str(k), FAIL_REPORT=report)
                    code, out = self.run_hex2ver("fw.hex", "8", cwd=work, env=env)
                    with open(report) as f:
                        calls = f.read().splitlines()
                    failed = [i for i, call in enumerate(calls) if call.endswith(" failed")]
                    after = snapshot(work)
                    if not failed:
                        self.assertEqual((code, out), (0, b""), "undisturbed")
                        self.assertEqual(after["fw.ver"][0], SMALL_VER, "undisturbed")
                        self.assertGreater(k, 10, "a run of so few file calls")
                        break
                    call = calls[failed[0]].split()[0]
                    met.add(call.replace("64", ""))
                    context = "call %d, %s" % (k, call)
                    if code == 0:
                        self.assertEqual(out, b"", context)
                        names = set(before) | {"fw.ver"}
                        self.assertEqual(set(after), names, context)
                        for name in names - {"fw.hex"}:
                            self.assertEqual(after[name], (SMALL_VER,) + before.get(name, new_file)[1:],
                                             context + ": " + name)
                        continue
                    self.assertEqual(code, 1, context)
                    self.assertIn(out, messages, context)
                    if linked and any(c.split()[0] == "write" for c in calls[:failed[0]]):
                        # Rewritten in place: damaged maybe, but still the one file under both names.
                        link = os.path.join("links", "fw.ver")
                        self.assertEqual(after["fw.ver"], after[link], context)
                        for name in ["fw.ver", link]:
                            before[name] = after[name][:1] + before[name][1:]
                    self.assertEqual(after, before, context)
                self.assertEqual(must_meet - met, set())


if __name__ == "__main__":
    unittest.main()
