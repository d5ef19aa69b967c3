"""What the end-to-end tests of hex2ver share: the program and how it is run, its texts, small fixtures.

HEX2VER names the program. For a Windows build, HEX2VER_EMULATOR names the program that runs it (wine64, or the
32-bit wine), HEX2VER_WINDOWS_TOOLS the one that runs the system's own tools (cmd) in the same prefix, and
HEX2VER_CONSOLE_ENCODING the console's code page (cp866); console lines then end in CR LF.
HEX2VER_SANITIZED says the program was built with AddressSanitizer, which cannot start under a data size limit; the
allocation failure is then brought about through its own allocator. Under qemu's user-mode emulation, which loops
for ever on a large allocation under a data size limit, it is brought about by a small emulated address space, or,
for a 32-bit program, by its own address space (qemu fails an assertion in a smaller one).
"""
import contextlib
import os
import re
import resource
import shutil
import subprocess
import tempfile
import unittest

from emulation import address_bits, under_qemu

PROGRAM = os.environ["HEX2VER"]
EMULATOR = os.environ.get("HEX2VER_EMULATOR", "").split()
WINDOWS_TOOLS = os.environ.get("HEX2VER_WINDOWS_TOOLS", "").split()
CONSOLE_ENCODING = os.environ.get("HEX2VER_CONSOLE_ENCODING", "utf-8")
WINDOWS = bool(EMULATOR)
SANITIZED = bool(os.environ.get("HEX2VER_SANITIZED"))
UNDER_QEMU = under_qemu(PROGRAM)
UNDER_QEMU_32_BIT = UNDER_QEMU and address_bits(PROGRAM) == 32
# The Wine that runs a Windows program, itself a Linux program.
WINE_UNDER_QEMU = WINDOWS and under_qemu(EMULATOR[-1])
POSIX_ONLY = unittest.skipIf(WINDOWS, "a POSIX file system behaviour")
IS_ROOT = hasattr(os, "geteuid") and os.geteuid() == 0
NOBODY = 65534  # the user nobody, and the group nogroup
# Runs a command (as root) where /proc is not mounted: in a mount namespace of its own, an empty file system on it.
# The sanitizers' runtime and qemu read /proc to start.
WITHOUT_PROC = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                'mount -t tmpfs none /proc && exec "$@"', "sh"]
RUNS_WITHOUT_PROC = not SANITIZED and not UNDER_QEMU


QUESTION = "Введите размер FLASH памяти (байт):\n"
TOO_BIG = "Размер HEX файла больше объёма FLASH памяти."
BAD_SUM = "Ошибка контрольной суммы."
DAMAGED = "HEX файл повреждён."


def console(text):
    data = text.encode(CONSOLE_ENCODING)
    return data.replace(b"\n", b"\r\n") if WINDOWS else data


def message(text):
    return console("\n" + text + "\n")


def not_found(path):
    return message('Не найден файл "%s"!' % path)


def cannot_create(path):
    return message('Невозможно создать файл "%s"!' % path)


def write_failed(path):
    return message('Ошибка записи в файл "%s"!' % path)


def detail(where, why, russian):
    """The line on standard error that says where and why a run failed, as the console gets it: English text is
    ASCII, which every console code page holds."""
    text = "hex2ver: " + (where + ": " if where else "") + why + "\n"
    return text.encode(CONSOLE_ENCODING if russian else "ascii").replace(b"\n", b"\r\n" if WINDOWS else b"\n")


def locale_variables(russian):
    return {"LC_ALL": "", "LC_MESSAGES": "", "LANGUAGE": "", "LANG": "ru_RU.UTF-8" if russian else "C"}


def language(russian):
    """The arguments of run_hex2ver that put a run in the operator's language: the locale's variables on Linux, the
    locale Wine runs in (its code pages) on Windows."""
    if WINDOWS:
        return dict(locale="ru_RU.UTF-8" if russian else "en_US.UTF-8")
    return dict(env=locale_variables(russian))


LANGUAGES = {"Russian": True, "English": False}


def readable(russian):
    """Whether a run's Russian message on standard output can be compared: not from an English Windows, whose OEM
    code page (437) has no Cyrillic letters."""
    return russian or not WINDOWS
# The language of a run that does not choose one: Russian under Wine, whose Russian console shows the messages,
# English on Linux, whatever the locale the tests run in.
RUSSIAN_BY_DEFAULT = WINDOWS

SMALL = {0: bytes([0x01, 0x02, 0x03, 0x04])}
SMALL_VER = b"0102\r\n0304\r\nFFFF\r\nFFFF\r\n"


class Hex2verCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="hex2ver-e2e-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, content, mode=None):
        with open(self.path(name), "wb") as f:
            f.write(content.encode("ascii") if isinstance(content, str) else content)
        if mode is not None:
            os.chmod(self.path(name), mode)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def run_hex2ver(self, *args, stdin=b"", limit_memory=None, limit_file_size=None, limit_files=None, cwd=None,
                    locale=None, env=None, user=None, wrapper=()):
        """Runs hex2ver to its end; returns its exit status and standard output, and keeps its standard error in
        last_stderr, for a failure's message. A Windows program runs in the locale given, if any, instead of the
        Russian one. env adds to the environment; user runs the program as another user: a user id, whose number is
        its group's too, without supplementary groups, or a tuple of the user id, the group id and a list of
        supplementary groups. limit_files is the most descriptors it may hold; wrapper, a command that runs it, as
        WITHOUT_PROC."""
        def prepare():
            if limit_memory and not SANITIZED and not UNDER_QEMU:
                resource.setrlimit(resource.RLIMIT_DATA, (limit_memory, limit_memory))
            if limit_file_size:
                resource.setrlimit(resource.RLIMIT_FSIZE, (limit_file_size, limit_file_size))
            if limit_files:
                resource.setrlimit(resource.RLIMIT_NOFILE, (limit_files, limit_files))
            if user is not None:
                uid, gid, groups = user if isinstance(user, tuple) else (user, user, [])
                os.setgroups(groups)
                os.setgid(gid)
                os.setuid(uid)

        env = {**os.environ, **({} if WINDOWS else locale_variables(False)), **(env or {})}
        if limit_memory and SANITIZED:
            env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":max_allocation_size_mb=%d" % (limit_memory >> 20)
        elif limit_memory and UNDER_QEMU and not UNDER_QEMU_32_BIT:
            env["QEMU_RESERVED_VA"] = "0x%x" % limit_memory
        done = subprocess.run(list(wrapper) + self.command(*args, locale=locale), input=stdin, capture_output=True,
                              cwd=cwd or self.dir, timeout=120, preexec_fn=prepare, env=env)
        self.last_stderr = done.stderr
        return done.returncode, done.stdout

    def command(self, *args, locale=None):
        """The command that runs hex2ver with these arguments: a Windows program through the emulator, in the locale
        given, if any, instead of the Russian one."""
        emulator = EMULATOR
        if locale:
            emulator = [re.sub(r"^(LANG|LC_ALL)=.*", r"\1=" + locale, word) for word in EMULATOR]
        return emulator + [PROGRAM] + list(args)

    @contextlib.contextmanager
    def case(self, description, removed=()):
        """A subtest that removes the names given (relative to the test's directory), however it ends, so that its
        failure does not spill into the next."""
        with self.subTest(description):
            try:
                yield
            finally:
                for name in removed:
                    path = self.path(name)
                    if os.path.isdir(path) and not os.path.islink(path):
                        shutil.rmtree(path)
                    elif os.path.lexists(path):
                        os.remove(path)

    def assert_files(self, names):
        """The directory holds exactly these files: nothing created, no temporary file left."""
        self.assertEqual(sorted(os.listdir(self.dir)), sorted(names))
