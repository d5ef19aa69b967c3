"""End-to-end tests of what a run of hex2ver leaves at its output path: the permissions of a replaced file, links,
a directory other users can write to, the output file's lack of a name until it is complete, the named temporary
file where a file system refuses unnamed ones, and the files left after a run ended at any moment, by SIGKILL or
TerminateProcess as well.

The program and the way it is run come from the environment, as hex2ver_run.py says; HEX2VER_TERMINATE_WHEN names
the Windows helper that ends a program with TerminateProcess; HEX2VER_NO_CTRL_C says that Wine does not deliver
Ctrl+C reliably there.
"""
import fnmatch
import glob
import os
import random
import shutil
import signal
import stat
import subprocess
import tempfile
import time
import unittest

from hex2ver_run import (EMULATOR, IS_ROOT, NOBODY, POSIX_ONLY, PROGRAM, SMALL, SMALL_VER, WINDOWS, Hex2verCase,
                         cannot_create, write_failed)
from hexfiles import hex_text, record
from needs import missing, needs

TERMINATE_WHEN = os.environ.get("HEX2VER_TERMINATE_WHEN")
NO_CTRL_C = bool(os.environ.get("HEX2VER_NO_CTRL_C"))
SWAP_ON_FIRST_WRITE = os.environ.get("HEX2VER_SWAP_ON_FIRST_WRITE")
PROTECTED_SYMLINKS = "/proc/sys/fs/protected_symlinks"


def open_outputs(pid, directory):
    """The descriptors, as /proc paths, and their links, of the files in directory other than the HEX file that the
    process holds open; an unnamed file's link ends in " (deleted)"."""
    fds = "/proc/%d/fd" % pid
    found = []
    for fd in os.listdir(fds):
        try:
            link = os.readlink(os.path.join(fds, fd))
        except OSError:  # closed meanwhile
            continue
        if link.startswith(directory + "/") and not link.endswith("/fw.hex"):
            found.append((os.path.join(fds, fd), link))
    return found


@unittest.skipIf(WINDOWS, "POSIX permissions, links and signals")
class FileSafetyTest(Hex2verCase):
    def test_replacing_keeps_the_permissions(self):
        self.write("fw.hex", hex_text(SMALL))
        self.write("fw.ver", b"old\r\n", mode=0o604)
        self.assertEqual(self.run_hex2ver("fw.hex", "8"), (0, b""))
        self.assertEqual(self.read("fw.ver"), SMALL_VER)
        self.assertEqual(stat.S_IMODE(os.stat(self.path("fw.ver")).st_mode), 0o604)
        self.assert_files(["fw.hex", "fw.ver"])

    def test_new_file_follows_the_umask(self):
        self.write("fw.hex", hex_text(SMALL))
        old = os.umask(0o027)
        try:
            self.assertEqual(self.run_hex2ver("fw.hex", "8"), (0, b""))
        finally:
            os.umask(old)
        self.assertEqual(stat.S_IMODE(os.stat(self.path("fw.ver")).st_mode), 0o640)

    def test_symbolic_link_output_updates_its_target(self):
        os.mkdir(self.path("images"))
        self.write("images/target.ver", b"old\r\n")
        self.write("fw.hex", hex_text(SMALL))
        os.symlink("images/target.ver", self.path("fw.ver"))
        self.assertEqual(self.run_hex2ver("fw.hex", "8"), (0, b""))
        self.assertTrue(os.path.islink(self.path("fw.ver")))
        self.assertEqual(self.read("images/target.ver"), SMALL_VER)
        self.assertEqual(sorted(os.listdir(self.path("images"))), ["target.ver"])

    def start_blocked_in_the_load(self):
        """Starts hex2ver on a FIFO that holds one record, so that it waits in the load with its output open."""
        os.mkfifo(self.path("fw.hex"))
        child = subprocess.Popen([PROGRAM, "fw.hex", "8"], cwd=self.dir, stdout=subprocess.DEVNULL)
        writer = open(self.path("fw.hex"), "w")
        self.addCleanup(writer.close)
        writer.write(record(0x00, 0, b"\x01") + "\r\n")
        writer.flush()
        return child

    def test_output_has_no_name_until_it_is_complete(self):
        self.write("fw.ver", b"previous\r\n")
        child = self.start_blocked_in_the_load()
        deadline = time.monotonic() + 10
        while not open_outputs(child.pid, self.dir):
            self.assertLess(time.monotonic(), deadline, "the output should be open during the load")
            time.sleep(0.01)
        self.assertTrue(all(link.endswith(" (deleted)") for _, link in open_outputs(child.pid, self.dir)))
        self.assert_files(["fw.hex", "fw.ver"])
        child.kill()
        self.assertEqual(child.wait(timeout=10), -signal.SIGKILL)
        self.assert_files(["fw.hex", "fw.ver"])
        self.assertEqual(self.read("fw.ver"), b"previous\r\n")


@unittest.skipIf(WINDOWS, "POSIX file systems and signals")
class NamedTemporaryFileTest(FileSafetyTest):
    """On a file system that refuses unnamed files (a FUSE one: bindfs) the output is a named temporary file beside
    its target until it is complete, and the clean-up of the catchable signals removes it. The tests of
    FileSafetyTest run there too."""

    def setUp(self):
        super().setUp()
        if not shutil.which("bindfs"):
            missing("bindfs (Debian package bindfs)")
        self.source = tempfile.mkdtemp(prefix="hex2ver-fuse-")
        self.addCleanup(shutil.rmtree, self.source, True)
        mounted = subprocess.run(["bindfs", self.source, self.dir], capture_output=True)
        if mounted.returncode != 0:
            missing("a bindfs mount (root, /dev/fuse): " + mounted.stderr.decode(errors="replace").strip())
        self.addCleanup(subprocess.run, ["umount", self.dir])
        try:
            os.close(os.open(self.dir, os.O_TMPFILE | os.O_WRONLY, 0o600))
            missing("a FUSE file system that refuses unnamed files, as bindfs did")
        except OSError:
            pass

    def test_output_has_no_name_until_it_is_complete(self):
        self.skipTest("a named temporary file here")

    def test_catchable_signals_remove_the_temporary_file(self):
        self.write("fw.ver", b"previous\r\n")
        for sig in [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT]:
            with self.subTest(signal=sig.name):
                child = self.start_blocked_in_the_load()
                deadline = time.monotonic() + 10
                while len(os.listdir(self.dir)) < 3:
                    self.assertLess(time.monotonic(), deadline, "the temporary output should exist during the load")
                    time.sleep(0.01)
                self.assertTrue(fnmatch.fnmatch(sorted(os.listdir(self.dir))[-1], "fw.ver.??????"))
                child.send_signal(sig)
                self.assertEqual(child.wait(timeout=10), -sig)
                self.assert_files(["fw.hex", "fw.ver"])
                self.assertEqual(self.read("fw.ver"), b"previous\r\n")
                os.remove(self.path("fw.hex"))


@needs(IS_ROOT, "root, to make files of other users")
class SharedDirectoryTest(Hex2verCase):
    """A directory that other users can write to, where the program runs as root or as one of them: a symbolic link
    at the output path is followed only where the system would follow it (fs.protected_symlinks, which the tests
    turn on for their time), names swapped for links during a run do not send the output elsewhere, and the
    replacement keeps the owner and the set-id bits of the file it replaces."""

    @classmethod
    def setUpClass(cls):
        try:
            with open(PROTECTED_SYMLINKS) as f:
                cls.protected_symlinks = f.read().strip()
            if cls.protected_symlinks != "1":
                with open(PROTECTED_SYMLINKS, "w") as f:
                    f.write("1")
        except OSError as error:
            missing("fs.protected_symlinks, which cannot be turned on here: %s" % error)

    @classmethod
    def tearDownClass(cls):
        if cls.protected_symlinks != "1":
            with open(PROTECTED_SYMLINKS, "w") as f:
                f.write(cls.protected_symlinks)

    def setUp(self):
        super().setUp()
        os.mkdir(self.path("shared"))
        os.chmod(self.path("shared"), 0o1777)

    def remove(self, name):
        """Removes what name holds, if anything: a link, a file or a directory."""
        path = self.path(name)
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path)
        elif os.path.lexists(path):
            os.remove(path)

    def link(self, name, target, owner):
        os.symlink(target, self.path(name))
        os.lchown(self.path(name), owner, owner)

    def test_links_the_system_would_not_follow_are_refused(self):
        self.write("secret.txt", b"root only\n", mode=0o600)
        os.mkdir(self.path("secrets"), 0o700)
        self.write("shared/fw.hex", hex_text(SMALL))
        cases = [("another user's, to a file", "secret.txt", NOBODY),
                 ("another user's, to a directory", "secrets", NOBODY)]
        if not WINDOWS:
            cases.append(("root's, to nothing", "missing.ver", 0))
        for name, target, owner in cases:
            with self.subTest(name):
                self.remove("shared/fw.ver")
                self.link("shared/fw.ver", self.path(target), owner)
                self.assertEqual(self.run_hex2ver("shared/fw.hex", "8"), (1, cannot_create("shared/fw.ver")))
                self.assertEqual(os.readlink(self.path("shared/fw.ver")), self.path(target))
                self.assertEqual(sorted(os.listdir(self.path("shared"))), ["fw.hex", "fw.ver"])
        self.assertEqual(self.read("secret.txt"), b"root only\n")
        self.assertEqual(stat.S_IMODE(os.stat(self.path("secret.txt")).st_mode), 0o600)
        self.assertEqual(os.listdir(self.path("secrets")), [])
        self.assert_files(["secret.txt", "secrets", "shared"])

    def test_links_the_system_would_follow(self):
        """On Linux the file the link leads to is replaced and the link stays; on Windows, whose file operations
        under Wine do not see the link, the link itself is replaced and the file it leads to stays as it was."""
        os.mkdir(self.path("open"))
        os.chmod(self.path("open"), 0o777)
        for directory, owner in [("shared", 0), ("open", NOBODY)]:
            with self.subTest(directory=directory, owner=owner):
                self.write("target.ver", b"old\r\n", mode=0o640)
                self.write(directory + "/fw.hex", hex_text(SMALL))
                self.remove(directory + "/fw.ver")
                self.link(directory + "/fw.ver", self.path("target.ver"), owner)
                self.assertEqual(self.run_hex2ver(directory + "/fw.hex", "8"), (0, b""))
                if WINDOWS:
                    self.assertEqual(self.read("target.ver"), b"old\r\n")
                    self.assertFalse(os.path.islink(self.path(directory + "/fw.ver")))
                    self.assertEqual(self.read(directory + "/fw.ver"), SMALL_VER)
                else:
                    self.assertEqual(self.read("target.ver"), SMALL_VER)
                    self.assertEqual(os.readlink(self.path(directory + "/fw.ver")), self.path("target.ver"))
                self.assertEqual(stat.S_IMODE(os.stat(self.path("target.ver")).st_mode), 0o640)
                self.assertEqual(sorted(os.listdir(self.path(directory))), ["fw.hex", "fw.ver"])
        self.assert_files(["open", "shared", "target.ver"])

    @POSIX_ONLY
    def test_names_swapped_for_links_during_the_run_move_nothing_elsewhere(self):
        """Between the checks and the commit, at the run's first write, a name on the output path is renamed and a
        link to another directory's file or to another directory put in its place."""
        os.mkdir(self.path("elsewhere"))
        self.write("elsewhere/fw.ver", b"theirs\r\n")
        cases = [
            # The output's directory: the output goes into the directory held since the checks.
            ("directory", None, "work", "elsewhere", (0, b""), {"work.moved": ["fw.hex", "fw.ver"]}),
            ("directory", b"previous\r\n", "work", "elsewhere", (0, b""), {"work.moved": ["fw.hex", "fw.ver"]}),
            # The file checked: what is there now is not what was checked, and nothing is replaced.
            ("file", b"previous\r\n", "work/fw.ver", "elsewhere/fw.ver", (1, write_failed("work/fw.ver")),
             {"work": ["fw.hex", "fw.ver", "fw.ver.moved"]}),
        ]
        for swapped, previous, path, link, result, listings in cases:
            with self.subTest(swapped=swapped, previous=previous):
                for name in ["work", "work.moved"]:
                    self.remove(name)
                os.mkdir(self.path("work"))
                self.write("work/fw.hex", hex_text(SMALL))
                if previous:
                    self.write("work/fw.ver", previous)
                swap = {"LD_PRELOAD": SWAP_ON_FIRST_WRITE, "SWAP_PATH": self.path(path), "SWAP_LINK": self.path(link)}
                self.assertEqual(self.run_hex2ver("work/fw.hex", "8", env=swap), result)
                self.assertEqual(os.readlink(self.path(path)), self.path(link))
                self.assertEqual(sorted(os.listdir(self.path("elsewhere"))), ["fw.ver"])
                self.assertEqual(self.read("elsewhere/fw.ver"), b"theirs\r\n")
                for directory, names in listings.items():
                    self.assertEqual(sorted(os.listdir(self.path(directory))), names)
                if result[0] == 0:
                    self.assertEqual(self.read("work.moved/fw.ver"), SMALL_VER)
                else:
                    self.assertEqual(self.read("work/fw.ver.moved"), previous)

    @POSIX_ONLY
    def test_non_root_writer_keeps_set_id_bits_where_it_keeps_the_group(self):
        os.chmod(self.dir, 0o755)
        os.mkdir(self.path("own"))
        os.chown(self.path("own"), NOBODY, NOBODY)
        self.write("own/fw.hex", hex_text(SMALL))
        # The writer is in the group nogroup, not in root's: a replacement it cannot give root's group loses them.
        for group, kept_group, kept_mode in [(NOBODY, NOBODY, 0o6755), (0, NOBODY, 0o755)]:
            with self.subTest(group=group):
                self.write("own/fw.ver", b"old\r\n")
                os.chown(self.path("own/fw.ver"), NOBODY, group)
                os.chmod(self.path("own/fw.ver"), 0o6755)
                self.assertEqual(self.run_hex2ver("own/fw.hex", "8", user=NOBODY), (0, b""))
                self.assertEqual(self.read("own/fw.ver"), SMALL_VER)
                info = os.stat(self.path("own/fw.ver"))
                self.assertEqual((info.st_uid, info.st_gid, stat.S_IMODE(info.st_mode)), (NOBODY, kept_group, kept_mode))
                self.assertEqual(sorted(os.listdir(self.path("own"))), ["fw.hex", "fw.ver"])


class EndedRunTest(Hex2verCase):
    """A large conversion ended at any moment, by SIGKILL or TerminateProcess, or by SIGINT or Ctrl+C, leaves the HEX
    file and either the previous word image file unchanged or the whole new one, and nothing else."""

    FLASH_SIZE = 16 << 20

    @classmethod
    def setUpClass(cls):
        data = random.Random(14).randbytes(cls.FLASH_SIZE)
        cls.hex = hex_text({0: data}, record_size=32).encode()

    def setUp(self):
        super().setUp()
        self.write("fw.hex", self.hex)

    def output_size(self, child):
        """How much of its output the running child has written, or None while it has no output open: on Windows
        its temporary file in the directory, elsewhere the file it writes, named or not, found through /proc."""
        if WINDOWS:
            sizes = [os.stat(path).st_size for path in glob.glob(os.path.join(self.dir, "~h2v*.tmp"))]
            return max(sizes) if sizes else None
        for descriptor, _ in open_outputs(child.pid, self.dir):
            try:
                return os.stat(descriptor).st_size
            except OSError:  # closed meanwhile
                pass
        return None

    def end_when_written(self, fraction, how):
        """Runs the conversion and ends it as soon as its output holds that fraction of the word image, unless the
        run ends first; True when it was ended. how is "kill" (SIGKILL, or TerminateProcess on Windows) or
        "interrupt" (SIGINT, which Wine delivers as Ctrl+C)."""
        arguments = ["fw.hex", str(self.FLASH_SIZE)]
        written = int(fraction * self.FLASH_SIZE * 3)
        # No pipes: a Wine process that a run happens to start (explorer.exe) would hold them open.
        quiet = dict(cwd=self.dir, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if WINDOWS and how == "kill":
            command_line = " ".join(['"Z:%s"' % PROGRAM.replace("/", "\\")] + arguments)
            done = subprocess.run(EMULATOR + [TERMINATE_WHEN, "~h2v*.tmp", str(written), command_line], timeout=600,
                                  **quiet)
            self.assertIn(done.returncode, (0, 1))
            return done.returncode == 0
        child = subprocess.Popen(EMULATOR + [PROGRAM] + arguments, **quiet)
        while child.poll() is None:
            size = self.output_size(child)
            if size is not None and size >= written:
                child.send_signal(signal.SIGKILL if how == "kill" else signal.SIGINT)
                child.wait(timeout=600)
                return True
            time.sleep(0.001)
        return False

    def test_run_ended_at_any_moment_leaves_old_or_new(self):
        self.assertEqual(self.run_hex2ver("fw.hex", str(self.FLASH_SIZE)), (0, b""))
        complete = self.read("fw.ver")
        os.remove(self.path("fw.ver"))

        def what(content, previous):
            """What a file left holds, in a word: its bytes are too many for a message."""
            named = {b"": "empty", complete: "complete", previous: "previous"}
            return named.get(content, "%d other bytes" % len(content))

        for how in ["kill"] + ([] if NO_CTRL_C else ["interrupt"]):
            ended = 0
            # From the output's opening, during the load, to its last write and the move into place.
            for fraction in [0, 0.25, 0.5, 0.75, 1]:
                for previous in [None, b"previous\r\n"]:
                    with self.subTest(how=how, fraction=fraction, previous=previous):
                        for name in os.listdir(self.dir):
                            if name != "fw.hex":
                                os.remove(self.path(name))
                        if previous:
                            self.write("fw.ver", previous)
                        ended += self.end_when_written(fraction, how)
                        files = sorted(os.listdir(self.dir))
                        leftovers = {name: what(self.read(name), previous)
                                     for name in files if name not in ("fw.hex", "fw.ver")}
                        # What a kill may leave, in an instant of the run: the whole new file, given a name beside
                        # the previous one and about to be moved over it; on Windows also the new file just made,
                        # before it is marked for deletion. An interrupt leaves nothing.
                        allowed = ["complete"] if previous or WINDOWS else []
                        if WINDOWS:
                            allowed.append("empty")
                        for name, content in leftovers.items():
                            self.assertEqual(how, "kill", "%s left: %s" % (name, content))
                            self.assertIn(content, allowed, name)
                        kept = [name for name in files if name not in leftovers]
                        self.assertIn(kept, [["fw.hex"], ["fw.hex", "fw.ver"]])
                        if kept == ["fw.hex", "fw.ver"]:
                            left = what(self.read("fw.ver"), previous)
                            self.assertIn(left, ["previous", "complete"] if previous else ["complete"])
                        else:
                            self.assertIsNone(previous, "the previous word image file is lost")
            self.assertGreaterEqual(ended, 6, "too few runs were ended before their end")

if __name__ == "__main__":
    unittest.main()
