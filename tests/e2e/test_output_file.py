"""End-to-end tests of what a run of hex2ver leaves at its output path: a replaced file that stays the same file
(owner, group, permissions, ACL, extended attributes, links), links and a directory other users can write to, the
kernel's rules for taking over another's file, names as long as the system allows, a file size limit, the output
file's lack of a name until it is complete, the named temporary file where a file system refuses unnamed ones, what
others change during a run, signals held back, the reservation of room, leases, no /proc, no descriptors, and the
files left after a run ended at any moment, by any signal, SIGKILL or TerminateProcess.

The program and the way it is run come from the environment, as hex2ver_run.py says; HEX2VER_TERMINATE_WHEN names
the Windows helper that ends a program with TerminateProcess; HEX2VER_ACT_DURING_RUN and HEX2VER_FAIL_FILE_CALL name
the helpers loaded with LD_PRELOAD that change the directory (or signal the program) during a run and that make file
calls fail.
"""
import collections
import errno
import fcntl
import fnmatch
import glob
import os
import random
import shutil
import signal
import stat
import struct
import subprocess
import tempfile
import time
import unittest

from hex2ver_run import (EMULATOR, IS_ROOT, NOBODY, POSIX_ONLY, PROGRAM, RUNS_WITHOUT_PROC, SMALL, SMALL_VER,
                         UNDER_QEMU, WINE_UNDER_QEMU, WINDOWS, WITHOUT_PROC, Hex2verCase, cannot_create, write_failed)
from hexfiles import hex_text, record
from needs import missing, needs

TERMINATE_WHEN = os.environ.get("HEX2VER_TERMINATE_WHEN")
ACT_DURING_RUN = os.environ.get("HEX2VER_ACT_DURING_RUN")
FAIL_FILE_CALL = os.environ.get("HEX2VER_FAIL_FILE_CALL")
PROTECTED_SYMLINKS = "/proc/sys/fs/protected_symlinks"
PROTECTED_REGULAR = "/proc/sys/fs/protected_regular"
TEMPORARY_NAME = "hex2ver-????????.tmp"

# Users and groups of a shared directory: numbers only, as the kernel knows them.
ALICE, DAVE, EVE = 1501, 1502, 1503
USERS, DEVS = 100, 1600
AS_DAVE = (DAVE, USERS, [DEVS])  # a run as dave: primary group users, also in devs
AS_ROOT = None


def open_outputs(pid, directory):
    """The descriptors, as /proc paths, and their links, of the files in directory other than the HEX file and the
    word image file it replaces that the process holds open; an unnamed file's link ends in " (deleted)"."""
    fds = "/proc/%d/fd" % pid
    found = []
    for fd in os.listdir(fds):
        try:
            link = os.readlink(os.path.join(fds, fd))
        except OSError:  # closed meanwhile
            continue
        if link.startswith(directory + "/") and not link.endswith(("/fw.hex", "/fw.ver")):
            found.append((os.path.join(fds, fd), link))
    return found


def preloaded(*environments):
    """One environment of several, their LD_PRELOAD libraries all loaded."""
    merged = {}
    for environment in environments:
        for name, value in environment.items():
            merged[name] = merged[name] + ":" + value if name == "LD_PRELOAD" and name in merged else value
    return merged


def access_acl(*users, owner=6, group=6, other=4, mask=None):
    """A POSIX access ACL as its extended attribute holds it: entries for the owner, each (user id, permissions) of
    users, the group, the mask (where users are named) and the others."""
    undefined = 0xFFFFFFFF
    entries = [(0x01, owner, undefined)] + [(0x02, permissions, user) for user, permissions in users]
    entries.append((0x04, group, undefined))
    if users:
        entries.append((0x10, mask if mask is not None else 6, undefined))
    entries.append((0x20, other, undefined))
    return struct.pack("<I", 2) + b"".join(struct.pack("<HHI", *entry) for entry in entries)


def xattr(path, name):
    """An extended attribute of path, or None where it has none."""
    try:
        return os.getxattr(path, name, follow_symlinks=False)
    except OSError:
        return None


@unittest.skipIf(WINDOWS, "POSIX permissions, links and signals")
class FileSafetyTest(Hex2verCase):
    """What a run leaves at its output path on a local file system, where the new file has no name until it is
    complete. The subclasses run the same tests where it is a named temporary file."""

    # What the program's environment holds besides: the subclasses' ways of refusing unnamed files.
    run_env = {}

    def run_hex2ver(self, *args, env=None, **kwargs):
        return super().run_hex2ver(*args, env=preloaded(self.run_env, env or {}), **kwargs)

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

    def test_longest_names_are_replaced_again_and_again(self):
        # 255 bytes with ".ver", the most a name may have on most Linux file systems; the temporary name must fit
        # where this one does.
        for base in ["x" * 251, "ж" * 125 + "x"]:
            with self.case("%d bytes" % len(base.encode()), removed=[base + ".hex", base + ".ver"]):
                self.write(base + ".hex", hex_text(SMALL))
                for run in range(3):
                    self.assertEqual(self.run_hex2ver(base + ".hex", "8"), (0, b""), "run %d" % run)
                    self.assertEqual(self.read(base + ".ver"), SMALL_VER)
                    self.assert_files([base + ".hex", base + ".ver"])
                    self.write(base + ".ver", b"previous\r\n")

    def test_file_size_limit_is_a_write_error(self):
        # A FLASH of 1 MiB gives 3 MiB of text, past a limit of 1 MB; the file rewritten in place (it has a second
        # link) finds it before a byte of it changes.
        os.mkdir(self.path("links"))
        for previous, linked in [(None, False), (b"previous\r\n", False), (b"previous\r\n", True)]:
            made = ["fw.hex", "fw.ver", "links/fw.ver"]
            with self.case("previous=%s, linked=%s" % (previous, linked), removed=made):
                self.write("fw.hex", hex_text(SMALL))
                if previous:
                    self.write("fw.ver", previous)
                if linked:
                    os.link(self.path("fw.ver"), self.path("links/fw.ver"))
                self.assertEqual(self.run_hex2ver("fw.hex", str(1 << 20), limit_file_size=1000000),
                                 (1, write_failed("fw.ver")))
                self.assert_files(["fw.hex", "links"] + (["fw.ver"] if previous else []))
                if previous:
                    self.assertEqual(self.read("fw.ver"), previous)

    def test_a_file_that_came_meanwhile_stays(self):
        """Where nothing was at the output path when it was looked up, a file that comes there during the run (at
        its first write) is neither replaced nor written into."""
        self.write("fw.hex", hex_text(SMALL))
        arrival = {"LD_PRELOAD": ACT_DURING_RUN, "ARRIVE_PATH": self.path("fw.ver")}
        self.assertEqual(self.run_hex2ver("fw.hex", "8", env=arrival), (1, write_failed("fw.ver")))
        self.assertEqual(self.read("fw.ver"), b"theirs\r\n")
        self.assert_files(["fw.hex", "fw.ver"])

    def start_blocked_in_the_load(self):
        """Starts hex2ver on a FIFO that holds one record, so that it waits in the load with its output open."""
        os.mkfifo(self.path("fw.hex"))
        child = subprocess.Popen([PROGRAM, "fw.hex", "8"], cwd=self.dir, stdout=subprocess.DEVNULL,
                                 env=dict(os.environ, **self.run_env))
        writer = open(self.path("fw.hex"), "w")
        self.addCleanup(writer.close)
        writer.write(record(0x00, 0, b"\x01") + "\r\n")
        writer.flush()
        return child, writer

    def test_output_has_no_name_until_it_is_complete(self):
        self.write("fw.ver", b"previous\r\n")
        child, _ = self.start_blocked_in_the_load()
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


class NamedTemporaryFileTest(FileSafetyTest):
    """Where a file system refuses unnamed files (as FUSE and NFS do; here the helper refuses them) the output is a
    named temporary file beside its target until it is complete, which the handlers of every signal that ends the
    run remove. The tests of FileSafetyTest run there too."""

    run_env = {"LD_PRELOAD": FAIL_FILE_CALL or "", "REFUSE_TMPFILE": "1"}

    def test_output_has_no_name_until_it_is_complete(self):
        self.skipTest("a named temporary file here")

    def wait_for_the_temporary_file(self):
        deadline = time.monotonic() + 10
        while len(os.listdir(self.dir)) < 3:
            self.assertLess(time.monotonic(), deadline, "the temporary output should exist during the load")
            time.sleep(0.01)
        self.assertTrue(fnmatch.fnmatch(sorted(os.listdir(self.dir))[-1], TEMPORARY_NAME))

    def test_signals_that_end_the_run_remove_the_temporary_file(self):
        self.write("fw.ver", b"previous\r\n")
        signals = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGUSR1, signal.SIGUSR2,
                   signal.SIGALRM, signal.SIGVTALRM, signal.SIGPROF, signal.SIGXCPU]
        # qemu's user-mode emulation keeps real-time signals of its own and renumbers the program's.
        if not UNDER_QEMU:
            signals += [signal.SIGRTMIN, signal.SIGRTMAX]
        for sig in signals:
            with self.case("signal %d" % sig, removed=["fw.hex"]):
                child, _ = self.start_blocked_in_the_load()
                self.wait_for_the_temporary_file()
                child.send_signal(sig)
                self.assertEqual(child.wait(timeout=10), -sig)
                self.assert_files(["fw.hex", "fw.ver"])
                self.assertEqual(self.read("fw.ver"), b"previous\r\n")

    def test_broken_pipe_and_file_size_signals_do_not_end_the_run(self):
        """They are ignored: a write they stand for fails with an error instead, which the run reports."""
        self.write("fw.ver", b"previous\r\n")
        child, writer = self.start_blocked_in_the_load()
        self.wait_for_the_temporary_file()
        child.send_signal(signal.SIGPIPE)
        child.send_signal(signal.SIGXFSZ)
        writer.write(":00000001FF\r\n")
        writer.close()
        self.assertEqual(child.wait(timeout=10), 0)
        self.assertEqual(self.read("fw.ver"), b"01FF\r\nFFFF\r\nFFFF\r\nFFFF\r\n")
        self.assert_files(["fw.hex", "fw.ver"])


class FuseFileSystemTest(NamedTemporaryFileTest):
    """The same on a FUSE file system (bindfs), which refuses unnamed files, and renames only with replacing."""

    run_env = {}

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

    def test_a_file_just_put_in_place_is_replaced_again(self):
        """Right after a file took its name by a rename, FUSE's cache of attributes may still count the temporary
        name as a second link: the count is taken past the cache, and the next run replaces the file again rather
        than rewriting it in place."""
        self.write("fw.hex", hex_text(SMALL))
        self.assertEqual(self.run_hex2ver("fw.hex", "8"), (0, b""))
        first = os.stat(self.path("fw.ver")).st_ino
        self.assertEqual(self.run_hex2ver("fw.hex", "8"), (0, b""))
        self.assertNotEqual(os.stat(self.path("fw.ver")).st_ino, first)
        self.assertEqual(self.read("fw.ver"), SMALL_VER)


@POSIX_ONLY
class ChangedDuringTheRunTest(Hex2verCase):
    """What others do to the output's directory while a run loads and writes: a file arriving at a free name where
    the file system cannot rename without replacing, a link added to the file a new one is to replace, the name of
    a file being rewritten in place given to another file. What was checked is checked again before it is used: the
    run fails with the write error and leaves what the others made."""

    def setUp(self):
        super().setUp()
        self.write("fw.hex", hex_text(SMALL))

    def test_a_file_that_came_meanwhile_stays_where_renames_cannot_refuse_to_replace(self):
        fallbacks = [("a link takes the name", {"REFUSE_TMPFILE": "1", "REFUSE_NOREPLACE": "1"}),
                     ("a last look before the rename",
                      {"REFUSE_TMPFILE": "1", "REFUSE_NOREPLACE": "1", "REFUSE_LINKS": "1"})]
        for case, settings in fallbacks:
            with self.case(case, removed=["fw.ver"]):
                arrival = {"LD_PRELOAD": ACT_DURING_RUN, "ARRIVE_PATH": self.path("fw.ver")}
                env = preloaded(arrival, dict(settings, LD_PRELOAD=FAIL_FILE_CALL))
                self.assertEqual(self.run_hex2ver("fw.hex", "8", env=env), (1, write_failed("fw.ver")))
                self.assertEqual(self.read("fw.ver"), b"theirs\r\n")
                self.assert_files(["fw.hex", "fw.ver"])

    @needs(IS_ROOT, "root: only a writer that sees trusted.* attributes replaces a file by a new one")
    def test_a_link_added_to_the_file_being_replaced_is_not_split(self):
        self.write("fw.ver", b"previous\r\n")
        before = os.stat(self.path("fw.ver"))
        link = {"LD_PRELOAD": ACT_DURING_RUN, "LINK_PATH": self.path("fw.ver"), "LINK_TO": self.path("sim.ver")}
        self.assertEqual(self.run_hex2ver("fw.hex", "8", env=link), (1, write_failed("fw.ver")))
        for name in ["fw.ver", "sim.ver"]:
            self.assertEqual(self.read(name), b"previous\r\n")
            self.assertEqual(os.stat(self.path(name)).st_ino, before.st_ino)
        self.assert_files(["fw.hex", "fw.ver", "sim.ver"])

    def test_a_name_given_to_another_file_before_an_in_place_rewrite_is_left_alone(self):
        """The file has a second link, so it is rewritten in place; during the load its name is given to another
        file. Neither file changes."""
        os.mkdir(self.path("links"))
        self.write("fw.ver", b"previous\r\n")
        os.link(self.path("fw.ver"), self.path("links/fw.ver"))
        replace = {"LD_PRELOAD": ACT_DURING_RUN, "ACT_AT": "read", "REPLACE_PATH": self.path("fw.ver")}
        self.assertEqual(self.run_hex2ver("fw.hex", "8", env=replace), (1, write_failed("fw.ver")))
        self.assertEqual(self.read("fw.ver"), b"theirs\r\n")
        self.assertEqual(self.read("fw.ver.moved"), b"previous\r\n")
        self.assertEqual(self.read("links/fw.ver"), b"previous\r\n")
        self.assert_files(["fw.hex", "fw.ver", "fw.ver.moved", "links"])


@POSIX_ONLY
class HeldSignalsTest(Hex2verCase):
    """A signal from outside that comes while a file is rewritten in place waits until the file is whole, glibc's
    own signals 32 and 33 as well; those two, which no handler can remove a named temporary file for, wait while one
    lives. Each signal is sent by the program to itself at a chosen write, then ends the run once it is let through:
    the word image is complete all the same, and nothing is left beside it."""

    # 1 MiB of FLASH: four blocks of the word image, four writes.
    FLASH_SIZE = 1 << 20

    @classmethod
    def setUpClass(cls):
        cls.data = random.Random(33).randbytes(cls.FLASH_SIZE)
        cls.hex = hex_text({0: cls.data}, record_size=32).encode()

    def setUp(self):
        super().setUp()
        self.write("fw.hex", self.hex)

    def complete_image(self):
        return b"".join(b"%02X%02X\r\n" % (self.data[i], self.data[i + 1]) for i in range(0, self.FLASH_SIZE, 2))

    def test_signals_wait_until_the_output_is_whole(self):
        complete = self.complete_image()
        glibc_signals = [] if UNDER_QEMU else [32, 33]  # qemu keeps real-time signals of its own
        rows = [("in place", sig, {}) for sig in [signal.SIGINT, signal.SIGTERM, signal.SIGHUP] + glibc_signals]
        rows += [("a named temporary file", sig, {"LD_PRELOAD": FAIL_FILE_CALL, "REFUSE_TMPFILE": "1"})
                 for sig in glibc_signals]
        for way, sig, settings in rows:
            with self.case("%s, signal %d" % (way, sig), removed=["fw.ver", "links"]):
                self.write("fw.ver", b"previous\r\n")
                if way == "in place":
                    os.mkdir(self.path("links"))
                    os.link(self.path("fw.ver"), self.path("links/fw.ver"))
                raised = {"LD_PRELOAD": ACT_DURING_RUN, "ACT_AFTER": "2", "RAISE_SIGNAL": str(int(sig))}
                code, _ = self.run_hex2ver("fw.hex", str(self.FLASH_SIZE), env=preloaded(raised, settings))
                self.assertEqual(code, -sig)
                self.assertTrue(self.read("fw.ver") == complete, "the word image is not whole")
                self.assert_files(["fw.hex", "fw.ver"] + (["links"] if way == "in place" else []))


@POSIX_ONLY
class ReservationTest(Hex2verCase):
    """The room for a file rewritten in place is reserved before its first byte changes. A reservation the file system
    refuses (a full disk, an I/O error) fails the run with the file as it was; one it cannot make at all is no
    failure; and a full disk's refusal gives back the room it took."""

    def set_up_in_place(self):
        self.write("fw.hex", hex_text(SMALL))
        self.write("fw.ver", b"previous\r\n")
        os.link(self.path("fw.ver"), self.path("sim.ver"))

    def test_a_refused_reservation_fails_the_run(self):
        for error, fails in [(errno.ENOSPC, True), (errno.EIO, True), (errno.EDQUOT, True),
                             (errno.EOPNOTSUPP, False), (errno.ENOSYS, False)]:
            with self.case(errno.errorcode[error], removed=["fw.ver", "sim.ver"]):
                self.set_up_in_place()
                env = {"LD_PRELOAD": FAIL_FILE_CALL, "FAIL_CALL": "fallocate", "FAIL_ERRNO": str(error)}
                result = self.run_hex2ver("fw.hex", "8", env=env)
                if fails:
                    self.assertEqual(result, (1, write_failed("fw.ver")))
                    self.assertEqual(self.read("sim.ver"), b"previous\r\n")
                else:
                    self.assertEqual(result, (0, b""))
                    self.assertEqual(self.read("sim.ver"), SMALL_VER)
                self.assertEqual(os.stat(self.path("fw.ver")).st_nlink, 2)

    @needs(IS_ROOT, "root, to mount a small file system")
    def test_a_full_disk_gets_its_room_back(self):
        image = os.path.join(self.dir, "disk.img")
        with open(image, "wb") as f:
            f.truncate(16 << 20)
        made = subprocess.run(["mkfs.ext4", "-q", "-F", image], capture_output=True)
        if made.returncode != 0:
            missing("mkfs.ext4 (Debian package e2fsprogs): " + made.stderr.decode(errors="replace"))
        mount = os.path.join(self.dir, "disk")
        os.mkdir(mount)
        mounted = subprocess.run(["mount", "-o", "loop", image, mount], capture_output=True)
        if mounted.returncode != 0:
            missing("a loop mount: " + mounted.stderr.decode(errors="replace").strip())
        self.addCleanup(subprocess.run, ["umount", mount])
        with open(os.path.join(mount, "fw.hex"), "w") as f:
            f.write(hex_text(SMALL))
        with open(os.path.join(mount, "fw.ver"), "wb") as f:
            f.write(b"previous\r\n")
        os.link(os.path.join(mount, "fw.ver"), os.path.join(mount, "sim.ver"))
        free = os.statvfs(mount).f_bfree
        # 24 MB of word image on a 16 MiB disk.
        self.assertEqual(self.run_hex2ver("fw.hex", str(8 << 20), cwd=mount), (1, write_failed("fw.ver")))
        self.assertEqual(os.statvfs(mount).f_bfree, free)
        with open(os.path.join(mount, "sim.ver"), "rb") as f:
            self.assertEqual(f.read(), b"previous\r\n")


@POSIX_ONLY
@needs(IS_ROOT, "root, to take leases on files of its own and to unmount /proc")
class SystemStatesTest(Hex2verCase):
    """States of the system a shell's > copes with: a file another process holds a lease on (as Samba and NFS
    servers do), which is waited for; no /proc; no descriptors left."""

    def setUp(self):
        super().setUp()
        self.write("fw.hex", hex_text(SMALL))

    def test_a_leased_file_is_waited_for(self):
        self.write("fw.ver", b"previous\r\n")
        holder = os.open(self.path("fw.ver"), os.O_RDONLY)
        self.addCleanup(os.close, holder)
        fcntl.fcntl(holder, fcntl.F_SETLEASE, fcntl.F_RDLCK)
        # The kernel signals the holder when the run opens the file; the holder lets go within a second.
        previous_handler = signal.signal(signal.SIGIO, signal.SIG_IGN)
        self.addCleanup(signal.signal, signal.SIGIO, previous_handler)
        child = subprocess.Popen(EMULATOR + [PROGRAM, "fw.hex", "8"], cwd=self.dir, stdout=subprocess.PIPE)
        deadline = time.monotonic() + 10
        while fcntl.fcntl(holder, fcntl.F_GETLEASE) != fcntl.F_UNLCK and child.poll() is None:
            self.assertLess(time.monotonic(), deadline, "the run should break the lease")
            time.sleep(0.01)
        fcntl.fcntl(holder, fcntl.F_SETLEASE, fcntl.F_UNLCK)
        out, _ = child.communicate(timeout=30)
        self.assertEqual((child.returncode, out), (0, b""))
        self.assertEqual(self.read("fw.ver"), SMALL_VER)

    @unittest.skipUnless(RUNS_WITHOUT_PROC, "the sanitizers' runtime and qemu need /proc")
    def test_without_proc_a_link_is_followed_as_the_system_follows_it(self):
        os.mkdir(self.path("images"))
        self.write("images/target.ver", b"old\r\n", mode=0o640)
        os.symlink("images/target.ver", self.path("fw.ver"))
        self.assertEqual(self.run_hex2ver("fw.hex", "8", wrapper=WITHOUT_PROC), (0, b""))
        self.assertEqual(self.read("images/target.ver"), SMALL_VER)
        self.assertEqual(os.readlink(self.path("fw.ver")), "images/target.ver")
        self.assertEqual(stat.S_IMODE(os.stat(self.path("images/target.ver")).st_mode), 0o640)
        self.assert_files(["fw.hex", "fw.ver", "images"])

    @unittest.skipIf(UNDER_QEMU, "qemu holds descriptors of its own")
    def test_out_of_descriptors_is_an_error_not_another_way(self):
        """Standard input, output and error, the HEX file, the directory and the previous file take six: the new
        file finds none left. A run that cannot make it fails, rather than rewriting the file in place."""
        self.write("fw.ver", b"previous\r\n")
        before = os.stat(self.path("fw.ver"))
        self.assertEqual(self.run_hex2ver("fw.hex", "8", limit_files=6), (1, cannot_create("fw.ver")))
        self.assertEqual(self.read("fw.ver"), b"previous\r\n")
        self.assertEqual(os.stat(self.path("fw.ver")).st_ino, before.st_ino)
        self.assertEqual(self.run_hex2ver("fw.hex", "8", limit_files=7), (0, b""))
        self.assertNotEqual(os.stat(self.path("fw.ver")).st_ino, before.st_ino)

    def test_the_replacement_carries_no_set_id_bits_until_it_is_complete(self):
        self.write("fw.ver", b"previous\r\n")
        os.chown(self.path("fw.ver"), ALICE, DEVS)
        os.chmod(self.path("fw.ver"), 0o6755)  # after the change of owner, which clears the bits
        os.remove(self.path("fw.hex"))
        os.mkfifo(self.path("fw.hex"))
        child = subprocess.Popen([PROGRAM, "fw.hex", "8"], cwd=self.dir, stdout=subprocess.DEVNULL)
        writer = open(self.path("fw.hex"), "w")
        self.addCleanup(writer.close)
        deadline = time.monotonic() + 10
        while not open_outputs(child.pid, self.dir):
            self.assertLess(time.monotonic(), deadline, "the output should be open during the load")
            time.sleep(0.01)
        descriptor, _ = open_outputs(child.pid, self.dir)[0]
        during = os.stat(descriptor)
        writer.write(hex_text(SMALL))
        writer.close()
        self.assertEqual(child.wait(timeout=10), 0)
        self.assertEqual((during.st_uid, during.st_gid, stat.S_IMODE(during.st_mode)), (ALICE, DEVS, 0o755))
        after = os.stat(self.path("fw.ver"))
        self.assertEqual((after.st_uid, after.st_gid, stat.S_IMODE(after.st_mode)), (ALICE, DEVS, 0o6755))
        self.assertEqual(self.read("fw.ver"), SMALL_VER)


class LinkedOutputTest(Hex2verCase):
    """A word image file with a second link, as a simulation's folder may hold, is rewritten in place: every name
    shows the new image, and it stays the one file. So is, on Windows, one with permissions of its own."""

    def test_every_link_shows_the_new_image(self):
        os.mkdir(self.path("simulation"))
        self.write("fw.hex", hex_text(SMALL))
        self.write("fw.ver", b"previous\r\n" * 10)
        os.link(self.path("fw.ver"), self.path("simulation/fw.ver"))
        before = os.stat(self.path("fw.ver"))
        self.assertEqual(self.run_hex2ver("fw.hex", "8"), (0, b""))
        after = os.stat(self.path("fw.ver"))
        self.assertEqual((after.st_ino, after.st_nlink), (before.st_ino, 2))
        self.assertEqual(self.read("fw.ver"), SMALL_VER)
        self.assertEqual(self.read("simulation/fw.ver"), SMALL_VER)
        self.assert_files(["fw.hex", "fw.ver", "simulation"])

    def test_permissions_of_its_own_are_kept(self):
        """Permissions other than a new file's are the file's to keep. On Linux the replacement is given them. Wine
        makes a file's DACL of its permissions and cannot map one given back onto them (0666 would become 0777), so
        there a file whose DACL differs from a new file's is rewritten in place; one whose DACL a new file has too
        (0644, the umask's) is replaced."""
        for mode in [0o600, 0o640, 0o666, 0o644]:
            with self.case(oct(mode), removed=["fw.ver"]):
                self.write("fw.hex", hex_text(SMALL))
                self.write("fw.ver", b"previous\r\n", mode=mode)
                before = os.stat(self.path("fw.ver"))
                self.assertEqual(self.run_hex2ver("fw.hex", "8"), (0, b""))
                after = os.stat(self.path("fw.ver"))
                self.assertEqual(stat.S_IMODE(after.st_mode), mode)
                if WINDOWS:
                    self.assertEqual(after.st_ino == before.st_ino, mode != 0o644)
                self.assertEqual(self.read("fw.ver"), SMALL_VER)
                self.assert_files(["fw.hex", "fw.ver"])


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
        """The file the link leads to is replaced, or rewritten in place (under Wine, whose DACL of a file with
        other permissions than a new one's has entries of its own), and the link stays."""
        os.mkdir(self.path("open"))
        os.chmod(self.path("open"), 0o777)
        for directory, owner, mode in [("shared", 0, 0o640), ("open", NOBODY, 0o640), ("open", NOBODY, 0o644)]:
            with self.subTest(directory=directory, owner=owner, mode=oct(mode)):
                self.write("target.ver", b"old\r\n", mode=mode)
                self.write(directory + "/fw.hex", hex_text(SMALL))
                self.remove(directory + "/fw.ver")
                self.link(directory + "/fw.ver", self.path("target.ver"), owner)
                self.assertEqual(self.run_hex2ver(directory + "/fw.hex", "8"), (0, b""))
                self.assertEqual(self.read("target.ver"), SMALL_VER)
                self.assertEqual(os.readlink(self.path(directory + "/fw.ver")), self.path("target.ver"))
                self.assertEqual(stat.S_IMODE(os.stat(self.path("target.ver")).st_mode), mode)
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
                swap = {"LD_PRELOAD": ACT_DURING_RUN, "SWAP_PATH": self.path(path), "SWAP_LINK": self.path(link)}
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
    def test_a_link_to_a_directory_on_the_way_is_followed_as_the_system_follows_it(self):
        """Another user's link in the sticky directory, to root's directory: the system follows it on the way to a
        file in that directory (only a link that is the last name of a path is refused)."""
        os.mkdir(self.path("roots"))
        self.write("roots/fw.hex", hex_text(SMALL))
        self.link("shared/d", self.path("roots"), NOBODY)
        self.assertEqual(self.run_hex2ver("shared/d/fw.hex", "8"), (0, b""))
        self.assertEqual(self.read("roots/fw.ver"), SMALL_VER)
        self.assertEqual(sorted(os.listdir(self.path("roots"))), ["fw.hex", "fw.ver"])


# A way the same-file test takes: the previous file, who writes, and what the run must leave.
SameFileCase = collections.namedtuple(
    "SameFileCase", "case owner group mode acl attribute linked user shim way mode_after",
    defaults=(None, None, False, AS_DAVE, None, "replaced", None))

# The shim's settings for a file system that shows no extended attributes, and for one that ignores changes of
# owner and permissions, as bindfs --xattr-none and --chown-ignore --chmod-ignore do.
NO_ATTRIBUTES = {"FAIL_CALL": "flistxattr", "FAIL_AT": "1", "FAIL_ERRNO": str(errno.ENOTSUP)}
CHANGES_IGNORED = {"IGNORE_CALLS": "fchown,fchmod"}


@POSIX_ONLY
@needs(IS_ROOT, "root, to make files of other users and groups")
class SameFileTest(Hex2verCase):
    """The file a run replaces stays the same file to those who use it, as a shell's > leaves it: owner, group,
    permissions with their set-id bits where > keeps them, ACL, user attributes and every link. It is replaced by a
    new file where the run may give that one all of it and reads it back; otherwise it is rewritten in place, as by
    >: so by every writer that cannot see trusted.* attributes."""

    CASES = [
        SameFileCase("own file", DAVE, USERS, 0o640, way="in place"),
        SameFileCase("own file, in another group of the writer's", DAVE, DEVS, 0o664, way="in place"),
        SameFileCase("another user's file, writable to all", ALICE, USERS, 0o666, way="in place"),
        SameFileCase("another user's file, in a group of the writer's", ALICE, DEVS, 0o660, way="in place"),
        SameFileCase("own file, in a group the writer is not in", DAVE, 0, 0o660, way="in place"),
        SameFileCase("an ACL", DAVE, USERS, 0o660, acl=access_acl((EVE, 6), group=0, other=0), way="in place"),
        SameFileCase("an ACL, root writing", ALICE, DEVS, 0o660, acl=access_acl((EVE, 6), group=0, other=0),
                     user=AS_ROOT),
        SameFileCase("a user attribute", DAVE, USERS, 0o644, attribute=b"bench 3", way="in place"),
        SameFileCase("a user attribute, root writing", DAVE, USERS, 0o644, attribute=b"bench 3", user=AS_ROOT),
        SameFileCase("two links", DAVE, USERS, 0o644, linked=True, way="in place"),
        SameFileCase("two links, root writing", DAVE, USERS, 0o644, linked=True, user=AS_ROOT, way="in place"),
        SameFileCase("root replacing another user's set-user-ID file", ALICE, DEVS, 0o4755, user=AS_ROOT),
        SameFileCase("root replacing set-id bits and an attribute", DAVE, DEVS, 0o6755, attribute=b"x",
                     user=AS_ROOT),
        # Written by its owner in place, as by >: the system clears the set-id bits.
        SameFileCase("set-id bits, the writer's own group", DAVE, DEVS, 0o6755, way="in place", mode_after=0o755),
        SameFileCase("set-id bits, a group the writer is not in", DAVE, 0, 0o6755, way="in place",
                     mode_after=0o755),
        # What the file system cannot show or keep is not lost by a rename: in place.
        SameFileCase("root, attributes not shown", ALICE, DEVS, 0o640, attribute=b"x", user=AS_ROOT,
                     shim=NO_ATTRIBUTES, way="in place"),
        SameFileCase("root, changes of owner and permissions ignored", ALICE, DEVS, 0o4750, user=AS_ROOT,
                     shim=CHANGES_IGNORED, way="in place"),
    ]

    def setUp(self):
        super().setUp()
        os.chmod(self.dir, 0o755)
        os.mkdir(self.path("shared"))
        os.chmod(self.path("shared"), 0o777)
        self.write("shared/fw.hex", hex_text(SMALL))

    def test_the_replaced_file_stays_the_same_file(self):
        target = self.path("shared/fw.ver")
        for row in self.CASES:
            with self.case(row.case, removed=["shared/fw.ver", "simulation.ver"]):
                self.write("shared/fw.ver", b"previous\r\n")
                os.chown(target, row.owner, row.group)
                os.chmod(target, row.mode)
                if row.acl:
                    os.setxattr(target, "system.posix_acl_access", row.acl)
                if row.attribute:
                    os.setxattr(target, "user.origin", row.attribute)
                if row.linked:
                    os.link(target, self.path("simulation.ver"))
                before = os.stat(target)
                acl_before = xattr(target, "system.posix_acl_access")
                env = preloaded({"LD_PRELOAD": FAIL_FILE_CALL}, row.shim) if row.shim else None
                self.assertEqual(self.run_hex2ver("shared/fw.hex", "8", user=row.user, env=env), (0, b""))
                after = os.stat(target)
                mode_after = row.mode if row.mode_after is None else row.mode_after
                self.assertEqual((after.st_uid, after.st_gid, stat.S_IMODE(after.st_mode)),
                                 (row.owner, row.group, mode_after))
                self.assertEqual(xattr(target, "system.posix_acl_access"), acl_before)
                self.assertEqual(xattr(target, "user.origin"), row.attribute)
                self.assertEqual("in place" if after.st_ino == before.st_ino else "replaced", row.way)
                self.assertEqual(self.read("shared/fw.ver"), SMALL_VER)
                if row.linked:
                    self.assertEqual(self.read("simulation.ver"), SMALL_VER)
                self.assertEqual(sorted(os.listdir(self.path("shared"))), ["fw.hex", "fw.ver"])

    def test_trusted_attributes_stay_where_root_replaces(self):
        """Only a process that sees trusted.* attributes replaces a file by a new one; root gives them to it."""
        self.write("shared/fw.ver", b"previous\r\n", mode=0o644)
        os.setxattr(self.path("shared/fw.ver"), "trusted.origin", b"bench 7")
        before = os.stat(self.path("shared/fw.ver"))
        self.assertEqual(self.run_hex2ver("shared/fw.hex", "8"), (0, b""))
        self.assertNotEqual(os.stat(self.path("shared/fw.ver")).st_ino, before.st_ino)
        self.assertEqual(xattr(self.path("shared/fw.ver"), "trusted.origin"), b"bench 7")
        self.assertEqual(self.read("shared/fw.ver"), SMALL_VER)

    def test_a_directory_default_acl_is_not_given_to_the_replacement(self):
        """A new file in a directory with a default ACL gets that ACL; the replacement has the previous file's own
        instead, or none where it had none, so no one reads it who could not read the file before."""
        os.setxattr(self.path("shared"), "system.posix_acl_default", access_acl((EVE, 6), group=0, other=0))
        for case, acl in [("no ACL of its own", None),
                          ("an ACL of its own", access_acl((ALICE, 4), group=4, other=0, mask=4))]:
            with self.case(case, removed=["shared/fw.ver"]):
                self.write("shared/fw.ver", b"previous\r\n", mode=0o640)
                # The file has an ACL of its own, or none: not the one the directory gives new files.
                os.removexattr(self.path("shared/fw.ver"), "system.posix_acl_access")
                os.chmod(self.path("shared/fw.ver"), 0o640)
                if acl:
                    os.setxattr(self.path("shared/fw.ver"), "system.posix_acl_access", acl)
                acl_before = xattr(self.path("shared/fw.ver"), "system.posix_acl_access")
                self.assertEqual(acl_before, acl)
                before = os.stat(self.path("shared/fw.ver"))
                self.assertEqual(self.run_hex2ver("shared/fw.hex", "8"), (0, b""))
                after = os.stat(self.path("shared/fw.ver"))
                self.assertNotEqual(after.st_ino, before.st_ino)
                self.assertEqual(xattr(self.path("shared/fw.ver"), "system.posix_acl_access"), acl_before)
                self.assertEqual(stat.S_IMODE(after.st_mode), stat.S_IMODE(before.st_mode))
                self.assertEqual(self.read("shared/fw.ver"), SMALL_VER)


@POSIX_ONLY
@needs(IS_ROOT, "root, to set fs.protected_regular and make files of other users")
class ProtectedRegularTest(Hex2verCase):
    """The kernel's rule for taking over a file that is there already in a sticky directory (fs.protected_regular,
    which the tests set for their time): another user's file that a shell's > would not open is not replaced."""

    Case = collections.namedtuple("Case", "level mode directory_owner file_owner user replaced")
    CASES = [
        Case(0, 0o1777, 0, NOBODY, AS_ROOT, replaced=True),
        Case(1, 0o1777, 0, NOBODY, AS_ROOT, replaced=False),
        Case(2, 0o1777, 0, NOBODY, AS_ROOT, replaced=False),
        Case(1, 0o1770, 0, NOBODY, AS_ROOT, replaced=True),
        Case(2, 0o1770, 0, NOBODY, AS_ROOT, replaced=False),
        Case(2, 0o1777, directory_owner=NOBODY, file_owner=NOBODY, user=AS_ROOT, replaced=True),
        Case(2, 0o777, 0, NOBODY, AS_ROOT, replaced=True),  # no sticky bit
        Case(2, 0o1777, 0, file_owner=DAVE, user=AS_DAVE, replaced=True),  # the writer's own file
    ]

    @classmethod
    def setUpClass(cls):
        try:
            with open(PROTECTED_REGULAR) as f:
                cls.level = f.read().strip()
        except OSError as error:
            missing("fs.protected_regular: %s" % error)

    def set_level(self, level):
        try:
            with open(PROTECTED_REGULAR, "w") as f:
                f.write(str(level))
        except OSError as error:
            missing("fs.protected_regular cannot be set here: %s" % error)
        self.addCleanup(self.restore_level)

    def restore_level(self):
        with open(PROTECTED_REGULAR, "w") as f:
            f.write(self.level)

    def test_only_what_the_system_would_open_is_replaced(self):
        os.chmod(self.dir, 0o755)
        for level, mode, directory_owner, file_owner, user, replaced in self.CASES:
            with self.subTest(level=level, mode=oct(mode), directory_owner=directory_owner, file_owner=file_owner):
                self.set_level(level)
                shutil.rmtree(self.path("shared"), ignore_errors=True)
                os.mkdir(self.path("shared"))
                os.chown(self.path("shared"), directory_owner, directory_owner)
                os.chmod(self.path("shared"), mode)
                self.write("shared/fw.hex", hex_text(SMALL))
                self.write("shared/fw.ver", b"theirs\r\n", mode=0o666)
                os.chown(self.path("shared/fw.ver"), file_owner, file_owner)
                if user is AS_ROOT:
                    # The system's own open, as a shell's > makes it, decides alike.
                    try:
                        os.close(os.open(self.path("shared/fw.ver"), os.O_WRONLY | os.O_CREAT))
                        self.assertTrue(replaced, "the system opens it")
                    except PermissionError:
                        self.assertFalse(replaced, "the system refuses it")
                # Without /proc the level cannot be read: the kernel's own open decides there.
                wrappers = [(), WITHOUT_PROC] if user is AS_ROOT and RUNS_WITHOUT_PROC else [()]
                for wrapper in wrappers:
                    os.remove(self.path("shared/fw.ver"))  # a new file: the rule would refuse root's > too
                    self.write("shared/fw.ver", b"theirs\r\n", mode=0o666)
                    os.chown(self.path("shared/fw.ver"), file_owner, file_owner)
                    result = self.run_hex2ver("shared/fw.hex", "8", user=user, wrapper=wrapper)
                    context = "without /proc" if wrapper else "with /proc"
                    if replaced:
                        self.assertEqual(result, (0, b""), context)
                        self.assertEqual(self.read("shared/fw.ver"), SMALL_VER, context)
                    else:
                        self.assertEqual(result, (1, cannot_create("shared/fw.ver")), context)
                        self.assertEqual(self.read("shared/fw.ver"), b"theirs\r\n", context)
                    info = os.stat(self.path("shared/fw.ver"))
                    self.assertEqual((info.st_uid, stat.S_IMODE(info.st_mode)), (file_owner, 0o666), context)
                    self.assertEqual(sorted(os.listdir(self.path("shared"))), ["fw.hex", "fw.ver"], context)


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
            sizes = []
            for path in glob.glob(os.path.join(self.dir, "~h2v*.tmp")):
                try:
                    sizes.append(os.stat(path).st_size)
                except FileNotFoundError:  # moved into place meanwhile
                    pass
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

        # A 32-bit Wine under qemu crashes or hangs at times on the SIGINT that it turns into Ctrl+C.
        for how in ["kill"] + ([] if WINE_UNDER_QEMU else ["interrupt"]):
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
