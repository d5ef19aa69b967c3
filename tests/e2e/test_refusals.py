"""End-to-end tests of what hex2ver does when the system refuses it something: an input that cannot be opened, an
output that cannot be created, memory for the image, room on the disk, a standard output that takes nothing.

The program and the way it is run come from the environment, as hex2ver_run.py says.
"""
import os
import re
import stat
import subprocess
import tempfile
import unittest

from hex2ver_run import (CONSOLE_ENCODING, DAMAGED, EMULATOR, IS_ROOT, LANGUAGES, NOBODY, POSIX_ONLY, PROGRAM,
                         QUESTION, RUSSIAN_BY_DEFAULT, SMALL, SMALL_VER, WINDOWS, WINDOWS_TOOLS, Hex2verCase,
                         cannot_create, console, detail, language, locale_variables, message, not_found,
                         write_failed)
from hexfiles import hex_text
from needs import missing
from terminal import shown_text, start_on_terminal


class OpenFailureTest(Hex2verCase):
    def test_missing_input_names_the_path_as_typed(self):
        for typed in ["none.hex", "sub/../none.hex", "./нет.hex", ""]:
            with self.subTest(typed=typed):
                self.assertEqual(self.run_hex2ver(typed, "8"), (1, not_found(typed)))
                self.assert_files([])

    def test_directory_as_input_is_not_found(self):
        os.mkdir(self.path("fw.hex"))
        self.assertEqual(self.run_hex2ver("fw.hex", "8"), (1, not_found("fw.hex")))
        self.assert_files(["fw.hex"])

    @POSIX_ONLY
    def test_unreadable_input_is_not_found(self):
        self.write("fw.hex", hex_text(SMALL), mode=0)
        # Root reads any file: the program runs as nobody, who may enter the directory but not read the file.
        if IS_ROOT:
            os.chmod(self.dir, 0o755)
        self.assertEqual(self.run_hex2ver("fw.hex", "8", user=NOBODY if IS_ROOT else None), (1, not_found("fw.hex")))

    def test_input_named_ver_is_not_overwritten(self):
        self.write("fw.ver", hex_text(SMALL))
        self.assertEqual(self.run_hex2ver("fw.ver", "8"), (1, cannot_create("fw.ver")))
        self.assertEqual(self.read("fw.ver"), hex_text(SMALL).encode())

    def test_output_that_is_a_directory(self):
        self.write("fw.hex", hex_text(SMALL))
        os.mkdir(self.path("fw.ver"))
        self.assertEqual(self.run_hex2ver("fw.hex", "8"), (1, cannot_create("fw.ver")))
        self.assert_files(["fw.hex", "fw.ver"])

    def attrib(self, *arguments):
        """Runs the Windows attrib command in the test's directory; returns what it prints."""
        done = subprocess.run(WINDOWS_TOOLS + ["cmd", "/c", "attrib"] + list(arguments), cwd=self.dir, check=True,
                              capture_output=True)
        return done.stdout.decode(errors="replace")

    def test_read_only_hidden_or_system_output_is_kept(self):
        """A file without write permission on Linux; on Windows, one with the read-only, the hidden or the system
        attribute, which the system's own CREATE_ALWAYS refuses (the latter two) or only a run with full rights
        would replace unasked (the first)."""
        for attribute in ["R", "H", "S"] if WINDOWS else ["no write permission"]:
            with self.case(attribute, removed=["fw.ver"]):
                self.write("fw.hex", hex_text(SMALL))
                self.write("fw.ver", b"keep me\r\n")
                if WINDOWS:
                    self.attrib("+" + attribute, "fw.ver")
                else:
                    os.chmod(self.path("fw.ver"), 0o444)
                self.assertEqual(self.run_hex2ver("fw.hex", "8"), (1, cannot_create("fw.ver")))
                self.assertEqual(self.read("fw.ver"), b"keep me\r\n")
                if WINDOWS:
                    self.assertIn(attribute, self.attrib("fw.ver").split(":")[0])
                    self.attrib("-" + attribute, "fw.ver")
                self.assert_files(["fw.hex", "fw.ver"])

    def test_path_too_long_for_the_system(self):
        typed = "x" * 300 + ".hex"
        self.assertEqual(self.run_hex2ver(typed, "8"), (1, not_found(typed)))
        self.assert_files([])

    @unittest.skipUnless(WINDOWS, "Windows file names ignore case")
    def test_input_whose_name_differs_from_its_output_only_in_case(self):
        self.write("FW.VER", hex_text(SMALL))
        self.assertEqual(self.run_hex2ver("FW.VER", "8"), (1, cannot_create("FW.ver")))
        self.assertEqual(self.read("FW.VER"), hex_text(SMALL).encode())
        self.assert_files(["FW.VER"])

    def test_first_failure_wins(self):
        os.mkdir(self.path("none.ver"))
        self.assertEqual(self.run_hex2ver("none.hex", "8"), (1, not_found("none.hex")))

    @POSIX_ONLY
    def test_output_that_is_the_input_through_a_hard_link(self):
        self.write("fw.hex", hex_text(SMALL))
        os.link(self.path("fw.hex"), self.path("fw.ver"))
        self.assertEqual(self.run_hex2ver("fw.hex", "8"), (1, cannot_create("fw.ver")))
        self.assertEqual(self.read("fw.hex"), hex_text(SMALL).encode())

    @POSIX_ONLY
    def test_output_that_is_no_regular_file(self):
        self.write("fw.hex", hex_text(SMALL))
        os.mkfifo(self.path("fw.ver"))
        self.assertEqual(self.run_hex2ver("fw.hex", "8"), (1, cannot_create("fw.ver")))
        self.assertTrue(stat.S_ISFIFO(os.stat(self.path("fw.ver")).st_mode))
        self.assert_files(["fw.hex", "fw.ver"])

    @POSIX_ONLY
    def test_directory_that_refuses_new_files(self):
        # Nobody, root included, creates files in /proc; the input there is readable.
        self.assertEqual(self.run_hex2ver("/proc/self/status", "8"), (1, cannot_create("/proc/self/status.ver")))


class DetailChecks:
    """Mixed into a test case: the line on standard error before a file's message, the path and the system's reason
    in the operator's language. On Linux the reason of each errno value is known; Wine's own words are checked for
    their language."""

    REASONS = {
        "missing": ("No such file or directory", "Нет такого файла или каталога"),
        "directory": ("Is a directory", "Это каталог"),
        "denied": ("Permission denied", "Отказано в доступе"),
        "full": ("No space left on device", "На устройстве не осталось места"),
    }

    def assert_detail(self, where, reason, russian):
        if WINDOWS:
            text = self.last_stderr.decode(CONSOLE_ENCODING if russian else "ascii")
            self.assertRegex(text, r"\Ahex2ver: %s: \S[^\r\n]*\r\n\Z" % re.escape(where))
            self.assertEqual(bool(re.search("[а-яА-Я]", text)), russian, text)
        else:
            self.assertEqual(self.last_stderr, detail(where, self.REASONS[reason][russian], russian))


class FailureDetailTest(DetailChecks, Hex2verCase):

    def test_input_and_output_that_cannot_be_opened(self):
        self.write("fw.hex", hex_text(SMALL))
        os.mkdir(self.path("fw.ver"))
        os.mkdir(self.path("dir.hex"))
        for language_name, russian in LANGUAGES.items():
            for typed, where, reason in [("none.hex", "none.hex", "missing"), ("fw.hex", "fw.ver", "directory")]:
                with self.subTest(typed=typed, language=language_name):
                    self.assertEqual(self.run_hex2ver(typed, "8", **language(russian))[0], 1)
                    self.assert_detail(where, reason, russian)

    @POSIX_ONLY
    def test_unreadable_input(self):
        self.write("fw.hex", hex_text(SMALL), mode=0)
        if IS_ROOT:
            os.chmod(self.dir, 0o755)
        for language_name, russian in LANGUAGES.items():
            with self.subTest(language=language_name):
                self.run_hex2ver("fw.hex", "8", user=NOBODY if IS_ROOT else None, **language(russian))
                self.assert_detail("fw.hex", "denied", russian)


@unittest.skipUnless(WINDOWS, "a Windows console's code pages")
class WindowsConsoleTest(Hex2verCase):
    """On a console (under Wine a pseudo-terminal) the texts are written as UTF-16, so that they read right whatever
    the console's code page, English (437) and Japanese (932) ones included; a pipe gets the bytes of the OEM code
    page, as the other tests see."""

    def on_terminal(self, stream, *args, locale, stdin=b""):
        """What a run shows on the terminal that is its standard output or error (stream)."""
        with open(self.path("answer"), "wb") as f:
            f.write(stdin)
        with open(self.path("answer"), "rb") as answer:
            other = "stderr" if stream == "stdout" else "stdout"
            process, terminal_output = start_on_terminal(self.command(*args, locale=locale), stream, stdin=answer,
                                                         cwd=self.dir, **{other: subprocess.DEVNULL})
            process.wait(timeout=120)
        os.remove(self.path("answer"))
        return process.returncode, shown_text(terminal_output())

    def test_russian_texts_read_right_on_every_console(self):
        for locale in ["ru_RU.UTF-8", "en_US.UTF-8", "ja_JP.UTF-8"]:
            with self.subTest(locale=locale):
                self.assertEqual(self.on_terminal("stdout", "none.hex", locale=locale, stdin=b"8\n"),
                                 (1, QUESTION + '\nНе найден файл "none.hex"!\n'))
                code, shown = self.on_terminal("stderr", "none.hex", "64K", locale=locale)
                self.assertEqual(code, 1)
                first, second = shown.splitlines()
                self.assertEqual(first, 'hex2ver: размер FLASH памяти "64K" прочитан как 64 байт'
                                 if locale.startswith("ru") else 'hex2ver: FLASH size "64K" read as 64 bytes')
                self.assertTrue(second.startswith("hex2ver: none.hex: "), second)


class ResourceFailureTest(DetailChecks, Hex2verCase):
    @POSIX_ONLY
    def test_missing_input_fails_before_the_image_is_touched(self):
        """The image is filled only once the files are open: a missing input with a size of 512 MiB fails without
        the pages of the image ever being touched (its peak resident size, from wait4, stays small)."""
        process = subprocess.Popen(self.command("none.hex", str(512 << 20)), stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, cwd=self.dir)
        out = process.stdout.read()
        _, status, usage = os.wait4(process.pid, 0)
        process.returncode = os.waitstatus_to_exitcode(status)
        self.assertEqual((process.returncode, out), (1, not_found("none.hex")))
        self.assertLess(usage.ru_maxrss, 128 << 10, "peak resident KiB")

    def test_allocation_failure_is_reported(self):
        self.write("fw.hex", hex_text(SMALL))
        for size in ["-1", "3000000000"]:
            with self.subTest(size=size):
                code, out = self.run_hex2ver("fw.hex", size, limit_memory=512 << 20)
                expected = "Недостаточно памяти для образа FLASH памяти (%d байт)." % (int(size) % (1 << 32))
                # What the emulator or the system said, if the run ended otherwise.
                self.assertEqual((code, out), (1, message(expected)), self.last_stderr)
                why = "не удалось выделить %d байт под образ FLASH памяти" if RUSSIAN_BY_DEFAULT else \
                    "cannot allocate %d bytes for the FLASH image"
                # After the line that says how -1 was read.
                self.assertTrue(self.last_stderr.endswith(detail("", why % (int(size) % (1 << 32)), RUSSIAN_BY_DEFAULT)),
                                self.last_stderr)
                self.assert_files(["fw.hex"])

    def test_full_disk_is_reported_and_nothing_is_lost(self):
        mount = tempfile.mkdtemp(prefix="hex2ver-full-")
        self.addCleanup(os.rmdir, mount)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", mount], capture_output=True)
        if mounted.returncode != 0:
            missing("a small tmpfs mount (root): " + mounted.stderr.decode(errors="replace").strip())
        self.addCleanup(subprocess.run, ["umount", mount])
        with open(os.path.join(mount, "fw.hex"), "w") as f:
            f.write(hex_text(SMALL))
        for previous in [None, b"previous\r\n"]:
            with self.subTest(previous=previous):
                if previous:
                    with open(os.path.join(mount, "fw.ver"), "wb") as f:
                        f.write(previous)
                # 65536 bytes of FLASH give 196608 bytes of text: more than the file system holds.
                self.assertEqual(self.run_hex2ver("fw.hex", "65536", cwd=mount), (1, write_failed("fw.ver")))
                self.assert_detail("fw.ver", "full", RUSSIAN_BY_DEFAULT)
                self.assertEqual(sorted(os.listdir(mount)), ["fw.hex"] + (["fw.ver"] if previous else []))
                if previous:
                    with open(os.path.join(mount, "fw.ver"), "rb") as f:
                        self.assertEqual(f.read(), previous)


REFUSALS = ["full", "closed", "broken pipe"]


class ConsoleOutputTest(Hex2verCase):
    """Standard output full (/dev/full), closed, or a pipe whose reader has gone: what hex2ver prints goes to
    standard error instead."""

    def run_refused(self, refusal, *args, stdin=b""):
        """Runs hex2ver with standard output refusing every write; returns its exit status and standard error."""
        if refusal == "broken pipe":
            reader, refusing = os.pipe()
            os.close(reader)
            refusing = open(refusing, "wb")
        else:
            refusing = open(os.devnull if refusal == "closed" else "/dev/full", "wb")
        with refusing:
            done = subprocess.run(EMULATOR + [PROGRAM] + list(args), input=stdin, stdout=refusing,
                                  env=dict(os.environ, **locale_variables(RUSSIAN_BY_DEFAULT)),
                                  stderr=subprocess.PIPE, cwd=self.dir, timeout=120,
                                  preexec_fn=(lambda: os.close(1)) if refusal == "closed" else None)
        return done.returncode, done.stderr

    def test_message_goes_to_standard_error_after_its_detail_line(self):
        self.write("bad.hex", ":0G\r\n")
        why = "'G' не шестнадцатеричная цифра" if RUSSIAN_BY_DEFAULT else "'G' is not a hex digit"
        bad_digit = detail("bad.hex:1", why, RUSSIAN_BY_DEFAULT)
        for refusal in REFUSALS:
            with self.subTest(refusal=refusal):
                code, err = self.run_refused(refusal, "none.hex", "8")
                self.assertEqual(code, 1)
                self.assertTrue(err.startswith(console("hex2ver: none.hex: ")), err)
                self.assertTrue(err.endswith(console("\n") + not_found("none.hex")), err)
                self.assertEqual(err.count(console("\n")), 3, err)
                self.assertEqual(self.run_refused(refusal, "bad.hex", "8"), (1, bad_digit + message(DAMAGED)))
                self.assert_files(["bad.hex"])

    def test_size_question_that_cannot_be_printed_does_not_stop_the_run(self):
        self.write("fw.hex", hex_text(SMALL))
        for refusal in REFUSALS:
            with self.subTest(refusal=refusal):
                self.assertEqual(self.run_refused(refusal, "fw.hex", stdin=b"8\n"), (0, console(QUESTION)))
                self.assertEqual(self.read("fw.ver"), SMALL_VER)

    def test_help_and_version_that_cannot_be_printed_go_to_standard_error_and_fail(self):
        for switch in ["--help", "--version"]:
            code, printed = self.run_hex2ver(switch)
            self.assertEqual(code, 0)
            for refusal in REFUSALS:
                with self.subTest(switch=switch, refusal=refusal):
                    self.assertEqual(self.run_refused(refusal, switch), (1, printed))

    def test_successful_run_does_not_care(self):
        self.write("fw.hex", hex_text(SMALL))
        for refusal in REFUSALS:
            with self.subTest(refusal=refusal):
                self.assertEqual(self.run_refused(refusal, "fw.hex", "8"), (0, b""))
                self.assertEqual(self.read("fw.ver"), SMALL_VER)
                self.assert_files(["fw.hex", "fw.ver"])


if __name__ == "__main__":
    unittest.main()
