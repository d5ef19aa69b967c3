"""End-to-end tests: run the built launch with small helper programs and check what it echoes and starts.

LAUNCH names the program; RECORD_ARGS, SLEEP_THEN_MARK and LIST_FDS the helpers. For a Windows build,
LAUNCH_EMULATOR names the program that runs it (wine64, or the 32-bit wine, in the Russian locale); console lines
then end in CR LF.
"""
import os
import re
import shutil
import stat
import subprocess
import tempfile
import time
import unittest

from emulation import under_qemu
from help_text import HelpTextChecks
from terminal import shown_text, start_on_terminal

LAUNCH = os.environ["LAUNCH"]
RECORD_ARGS = os.environ["RECORD_ARGS"]
SLEEP_THEN_MARK = os.environ["SLEEP_THEN_MARK"]
LIST_FDS = os.environ.get("LIST_FDS")
EMULATOR = os.environ.get("LAUNCH_EMULATOR", "").split()
WINDOWS = bool(EMULATOR)
# qemu's user-mode emulation runs the vfork of posix_spawn as a fork: a failed exec cannot be reported there.
EXEC_FAILURE_UNSEEN = unittest.skipIf(under_qemu(LAUNCH), "under qemu posix_spawn cannot report a failed exec")
NEWLINE = b"\r\n" if WINDOWS else b"\n"
# Arguments reach a Windows program in its ANSI code page, and launch echoes them unconverted.
ENCODING = "cp1251" if WINDOWS else "utf-8"
# launch's own texts on Windows are in the console's code page, or without a console in the OEM one: 866 in the
# Russian locale the tests run in.
OWN_ENCODING = "cp866" if WINDOWS else "utf-8"
HELP_SWITCHES = ["-h", "--help"] + (["/?"] if WINDOWS else [])
SWITCHES = HELP_SWITCHES + ["--version"]


def lines(*texts):
    return b"".join(text.encode(ENCODING) + NEWLINE for text in texts)


def recorded(*arguments, env="(unset)"):
    """What record_args prints for these arguments."""
    return lines("argc=%d" % len(arguments), *["[%s]" % a for a in arguments], "env=" + env)


class LaunchCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="launch-e2e-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def launch(self, *args, **kwargs):
        """Runs launch and waits for it and for everything it started to close standard output."""
        kwargs.setdefault("capture_output", True)
        done = subprocess.run(EMULATOR + [LAUNCH] + list(args), cwd=self.dir, timeout=60, **kwargs)
        return done.returncode, done.stdout, done.stderr


class EchoTest(LaunchCase):
    def test_no_arguments_prints_and_starts_nothing(self):
        self.assertEqual(self.launch(), (0, b"", b""))

    def test_blank_command_lines_are_echoed_and_start_nothing(self):
        for args in [[""], ["", ""], [" \t "]]:
            with self.subTest(args=args):
                self.assertEqual(self.launch(*args), (0, (" ".join(args)).encode() + NEWLINE, b""))

    def test_echo_comes_before_the_started_programs_output_in_a_file(self):
        out_path = os.path.join(self.dir, "out.txt")
        with open(out_path, "wb") as out:
            code = subprocess.run(EMULATOR + [LAUNCH, RECORD_ARGS, "x"], stdout=out, cwd=self.dir,
                                  timeout=60).returncode
        self.assertEqual(code, 0)
        deadline = time.monotonic() + 20
        expected = lines(RECORD_ARGS + " x") + recorded("x")
        while time.monotonic() < deadline:
            with open(out_path, "rb") as f:
                content = f.read()
            if len(content) >= len(expected):
                break
            time.sleep(0.05)
        self.assertEqual(content, expected)


class RefusedEchoTest(LaunchCase):
    """Standard output full (/dev/full) or closed: the echo cannot be written, so nothing is started."""

    def start_marking(self, name, refusal=None):
        """Starts launch on a program that at once writes the file name; standard output refuses every write when
        refusal is "full" or "closed"."""
        stdout = open(os.devnull if refusal != "full" else "/dev/full", "wb")
        self.addCleanup(stdout.close)
        return subprocess.Popen(EMULATOR + [LAUNCH, SLEEP_THEN_MARK, "0", name], cwd=self.dir, stdout=stdout,
                                stderr=subprocess.PIPE,
                                preexec_fn=(lambda: os.close(1)) if refusal == "closed" else None)

    def test_nothing_is_started(self):
        reasons = {"full": b"No space left on device", "closed": b"Bad file descriptor"}
        for refusal in ["full", "closed"]:
            with self.subTest(refusal=refusal):
                working = self.start_marking("started-" + refusal)
                refused = self.start_marking("not-started-" + refusal, refusal)
                _, err = refused.communicate(timeout=120)
                working.communicate(timeout=120)
                self.assertEqual(working.returncode, 0)
                self.assertEqual(refused.returncode, 1)
                self.assertTrue(err.startswith(b"launch: cannot write the command line: "), err)
                self.assertTrue(err.endswith(NEWLINE) and err.count(b"\n") == 1, err)
                if not WINDOWS:
                    self.assertEqual(err, b"launch: cannot write the command line: " + reasons[refusal] + b"\n")
                # By the time the program the working launch started has left its mark, the other's would be there.
                deadline = time.monotonic() + 60
                while not os.path.exists(os.path.join(self.dir, "started-" + refusal)):
                    self.assertLess(time.monotonic(), deadline, "the working launch started nothing")
                    time.sleep(0.05)
                time.sleep(0.5)
                self.assertFalse(os.path.exists(os.path.join(self.dir, "not-started-" + refusal)))


class ArgumentsTest(LaunchCase):
    CASES = [
        # (launch's arguments after the program, what the program receives)
        (["b c"], ["b", "c"]),
        (["a", "", "b"], ["a", "b"]),
        (['""'], [""]),
        (['"two words"', "x"], ["two words", "x"]),
        (['a\\"b'], ['a"b']),
        (['a\\\\"b c"'], ["a\\b c"]),
        (["C:\\dir\\", "tab\tsep"], ["C:\\dir\\", "tab", "sep"]),
        (["прошивка.hex"], ["прошивка.hex"]),
    ]

    def test_the_command_line_is_split_by_the_windows_rules(self):
        for args, received in self.CASES:
            with self.subTest(args=args):
                code, out, err = self.launch(RECORD_ARGS, *args)
                self.assertEqual((code, err), (0, b""))
                self.assertEqual(out, lines(" ".join([RECORD_ARGS] + args)) + recorded(*received))

    def test_environment_is_inherited(self):
        env = dict(os.environ, LAUNCH_TEST_VALUE="inherited")
        code, out, _ = self.launch(RECORD_ARGS, env=env)
        self.assertEqual(out, lines(RECORD_ARGS) + recorded(env="inherited"))

    def test_very_long_command_line(self):
        # Far beyond 259 bytes; on Windows near the system's limit of 32767 characters.
        words = ["w%04d" % i + "x" * 94 for i in range(300 if WINDOWS else 2000)]
        code, out, err = self.launch(RECORD_ARGS, *words)
        self.assertEqual((code, err), (0, b""))
        self.assertEqual(out, lines(" ".join([RECORD_ARGS] + words)) + recorded(*words))


class ProcessTest(LaunchCase):
    def test_returns_at_once_while_the_program_runs_on(self):
        marker = os.path.join(self.dir, "marker")
        code, out, err = self.launch(SLEEP_THEN_MARK, "3000", "marker", stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, capture_output=False)
        self.assertEqual(code, 0)
        self.assertFalse(os.path.exists(marker), "launch should not wait for the program")
        deadline = time.monotonic() + 30
        while not os.path.exists(marker) and time.monotonic() < deadline:
            time.sleep(0.05)
        # Written relative to the inherited working directory.
        self.assertTrue(os.path.exists(marker), "the program should run on after launch returned")

    @unittest.skipIf(WINDOWS, "POSIX descriptors")
    def test_only_standard_descriptors_are_inherited(self):
        read_end, write_end = os.pipe()
        self.addCleanup(os.close, read_end)
        self.addCleanup(os.close, write_end)
        code, out, err = self.launch(LIST_FDS, pass_fds=[read_end, write_end])
        self.assertEqual((code, err), (0, b""))
        self.assertEqual(out, lines(LIST_FDS, "0", "1", "2"))

    @EXEC_FAILURE_UNSEEN
    def test_missing_program_is_a_failure(self):
        code, out, err = self.launch("no-such-program-here", "arg")
        self.assertEqual(code, 1)
        self.assertEqual(out, lines("no-such-program-here arg"))
        self.assertTrue(err.startswith(b'launch: cannot start "no-such-program-here": '), err)
        self.assertTrue(err.endswith(NEWLINE) and err.count(b"\n") == 1, err)

    @unittest.skipUnless(WINDOWS, "the code pages of a Russian Windows")
    def test_failure_line_reads_right_on_a_russian_console(self):
        """The echo goes out as it is, in the ANSI code page (1251); launch's own line, and the system's reason in
        it, in the console's OEM code page (866)."""
        code, out, err = self.launch("нет_программы.exe")
        self.assertEqual((code, out), (1, lines("нет_программы.exe")))
        text = err.decode("cp866")
        prefix = 'launch: cannot start "нет_программы.exe": '
        self.assertTrue(text.startswith(prefix) and text.endswith("\r\n"), text)
        # Windows-1251 text shown in code page 866 comes out in box-drawing characters, not Cyrillic letters.
        reason = text[len(prefix):-2]
        self.assertTrue(reason and all(c.isalpha() or c in " .,-" for c in reason), reason)
        self.assertTrue(any("а" <= c.lower() <= "я" for c in reason), reason)

    @unittest.skipUnless(WINDOWS, "a Windows console's code pages")
    def test_echo_and_failure_line_read_right_on_every_console(self):
        """On a console (under Wine a pseudo-terminal) the echo and launch's own line are written as UTF-16, so
        that a word in the ANSI code page reads right whatever the console's code page: 866 has no 1251 letters,
        437 no 1252 ones."""
        for locale, word in [("ru_RU.UTF-8", "нет_программы"), ("en_US.UTF-8", "café_absent"),
                             ("ja_JP.UTF-8", "表_absent")]:
            emulator = [re.sub(r"^(LANG|LC_ALL)=.*", r"\1=" + locale, part) for part in EMULATOR]
            for stream in ["stdout", "stderr"]:
                with self.subTest(locale=locale, stream=stream):
                    process, terminal_output = start_on_terminal(
                        emulator + [LAUNCH, word, "x"], stream, stdin=subprocess.DEVNULL,
                        **{"stderr" if stream == "stdout" else "stdout": subprocess.DEVNULL}, cwd=self.dir)
                    self.assertEqual(process.wait(timeout=60), 1)
                    shown = shown_text(terminal_output())
                    if stream == "stdout":
                        self.assertEqual(shown, word + " x\n")
                    else:
                        self.assertTrue(shown.startswith('launch: cannot start "%s": ' % word), shown)

    @unittest.skipIf(WINDOWS, "POSIX permissions")
    @EXEC_FAILURE_UNSEEN
    def test_file_that_is_not_executable_is_a_failure(self):
        path = os.path.join(self.dir, "plain.txt")
        with open(path, "w") as f:
            f.write("not a program\n")
        os.chmod(path, 0o644)
        code, out, err = self.launch("./plain.txt")
        self.assertEqual((code, out), (1, lines("./plain.txt")))
        self.assertEqual(err, b'launch: cannot start "./plain.txt": Permission denied\n')

    @unittest.skipIf(WINDOWS, "POSIX program lookup")
    def test_program_without_slash_is_looked_up_on_path(self):
        bin_dir = os.path.join(self.dir, "bin")
        os.mkdir(bin_dir)
        shutil.copy(RECORD_ARGS, os.path.join(bin_dir, "recorder"))
        env = dict(os.environ, PATH=bin_dir)
        code, out, err = self.launch("recorder", "z", env=env)
        self.assertEqual((code, err), (0, b""))
        self.assertEqual(out, lines("recorder z") + recorded("z"))


# Linux: the locale's variables, and whether they ask for Russian: the first one of LC_ALL, LC_MESSAGES and LANG
# that is set and not empty decides, as for gettext, after LANGUAGE.
LINUX_LOCALES = [
    ({"LANG": "ru_RU.UTF-8"}, True),
    ({"LANG": "en_US.UTF-8"}, False),
    ({}, False),
    ({"LANG": "ru_RU.UTF-8", "LC_MESSAGES": "C"}, False),
    ({"LANG": "C", "LC_MESSAGES": "ru_RU.UTF-8"}, True),
    ({"LC_ALL": "en_US.UTF-8", "LC_MESSAGES": "ru_RU.UTF-8"}, False),
    ({"LC_ALL": "", "LC_MESSAGES": "", "LANG": "ru_RU.UTF-8"}, True),
    # LANGUAGE before the locale, except in the C locale.
    ({"LANG": "en_US.UTF-8", "LANGUAGE": "ru:en"}, True),
    ({"LANG": "ru_RU.UTF-8", "LANGUAGE": "en"}, False),
    ({"LANG": "C", "LANGUAGE": "ru"}, False),
]
# Windows: the locale Wine runs in, and whether its code pages are a Russian Windows' (1251 and 866).
WINDOWS_LOCALES = [("ru_RU.UTF-8", True), ("en_US.UTF-8", False)]


class HelpCase(HelpTextChecks, LaunchCase):
    PROGRAM = "launch"
    WINDOWS_BUILD = WINDOWS

    def ask(self, *args, env=None, locale=None, terminal=False):
        """Runs launch with standard input a file that holds a line, and standard output a pipe, or with terminal a
        pseudo-terminal (under Wine the program's console); a Windows program in the locale given, if any, instead
        of the Russian one. Returns the exit status, what standard output shows (decoded, lines ending in a line
        feed), standard error, and whether launch read any of its standard input: the file's offset, which the test
        shares with it."""
        answer = os.path.join(self.dir, "answer")
        with open(answer, "wb") as f:
            f.write(b"an answer for someone else\n")
        emulator = EMULATOR
        if locale:
            emulator = [re.sub(r"^(LANG|LC_ALL)=.*", r"\1=" + locale, part) for part in EMULATOR]
        with open(answer, "rb") as stdin:
            arguments = dict(stdin=stdin, stderr=subprocess.PIPE, cwd=self.dir, env=env)
            if terminal:
                process, terminal_output = start_on_terminal(emulator + [LAUNCH] + list(args), "stdout", **arguments)
                _, err = process.communicate(timeout=120)
                text = shown_text(terminal_output())
            else:
                process = subprocess.Popen(emulator + [LAUNCH] + list(args), stdout=subprocess.PIPE, **arguments)
                out, err = process.communicate(timeout=120)
                self.assertNotIn(b"\n", out.replace(NEWLINE, b""), "a line that does not end as the system's do")
                text = out.replace(NEWLINE, b"\n").decode(OWN_ENCODING)
            consumed = os.lseek(stdin.fileno(), 0, os.SEEK_CUR) != 0
        os.remove(answer)
        return process.returncode, text, err, consumed



class HelpTest(HelpCase):
    def test_each_switch_prints_its_text_and_starts_nothing(self):
        """In Russian: the locale of the Windows tests, and here on Linux as well. The program after the switch
        would leave its mark at once; by the time a launch without the switch has started it and it has left its
        mark, the others' would be there."""
        env = dict(os.environ, LC_ALL="ru_RU.UTF-8")
        for switch in SWITCHES:
            with self.subTest(switch=switch):
                code, text, err, consumed = self.ask(switch, SLEEP_THEN_MARK, "0", "not-started", env=env)
                self.assertEqual((code, err, consumed), (0, b"", False))
                if switch == "--version":
                    self.assert_version(text, russian=True)
                else:
                    self.assert_help(text, russian=True)
        self.assertEqual(self.launch(SLEEP_THEN_MARK, "0", "started", stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, capture_output=False)[0], 0)
        deadline = time.monotonic() + 60
        while not os.path.exists(os.path.join(self.dir, "started")):
            self.assertLess(time.monotonic(), deadline, "the launch without a switch started nothing")
            time.sleep(0.05)
        time.sleep(0.5)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "not-started")))

    def test_switch_after_the_program_is_its_argument(self):
        for switch in SWITCHES:
            with self.subTest(switch=switch):
                self.assertEqual(self.launch(RECORD_ARGS, switch),
                                 (0, lines(RECORD_ARGS + " " + switch) + recorded(switch), b""))

    def test_program_named_like_a_switch_is_started_with_its_directory(self):
        for switch in ["-h", "--help", "--version"]:
            with self.subTest(switch=switch):
                shutil.copy(RECORD_ARGS, os.path.join(self.dir, switch + (".exe" if WINDOWS else "")))
                self.assertEqual(self.launch("./" + switch, "x"), (0, lines("./%s x" % switch) + recorded("x"), b""))

    def test_text_that_cannot_be_written_is_a_failure(self):
        reasons = {"full": b"No space left on device", "closed": b"Bad file descriptor"}
        for switch in ["--help", "--version"]:
            for refusal in ["full", "closed"]:
                with self.subTest(switch=switch, refusal=refusal):
                    with open(os.devnull if refusal == "closed" else "/dev/full", "wb") as stdout:
                        code, _, err = self.launch(switch, stdout=stdout, stderr=subprocess.PIPE,
                                                   capture_output=False,
                                                   preexec_fn=(lambda: os.close(1)) if refusal == "closed" else None)
                    self.assertEqual(code, 1)
                    self.assertTrue(err.startswith(b"launch: cannot write to standard output: "), err)
                    self.assertTrue(err.endswith(NEWLINE) and err.count(b"\n") == 1, err)
                    if not WINDOWS:
                        self.assertEqual(err, b"launch: cannot write to standard output: " + reasons[refusal] + b"\n")


class HelpLanguageTest(HelpCase):
    @unittest.skipIf(WINDOWS, "the locale's variables tell the language on Linux")
    def test_language_follows_the_locale_of_messages(self):
        for variables, russian in LINUX_LOCALES:
            env = {name: value for name, value in os.environ.items()
                   if name not in ["LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"]}
            env.update(variables)
            with self.subTest(variables=variables):
                code, text, err, _ = self.ask("--help", env=env)
                self.assertEqual((code, err), (0, b""))
                self.assert_help(text, russian)
                code, text, err, _ = self.ask("--version", env=env)
                self.assertEqual((code, err), (0, b""))
                self.assert_version(text, russian)

    @unittest.skipUnless(WINDOWS, "the code pages tell the language on Windows")
    def test_language_follows_the_code_pages(self):
        """Standard output a pipe: there is no console, and the ANSI code page tells; a console (under Wine a
        pseudo-terminal): its code page tells, and the text is shown in it."""
        for locale, russian in WINDOWS_LOCALES:
            for terminal in [False, True]:
                with self.subTest(locale=locale, terminal=terminal):
                    code, text, err, consumed = self.ask("--help", locale=locale, terminal=terminal)
                    self.assertEqual((code, err, consumed), (0, b"", False))
                    self.assert_help(text, russian)
            code, text, err, _ = self.ask("--version", locale=locale)
            self.assertEqual((code, err), (0, b""))
            self.assert_version(text, russian)


if __name__ == "__main__":
    unittest.main()
