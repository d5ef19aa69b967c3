"""End-to-end tests of hex2ver started without arguments, on Linux: the file dialog and the message box through
zenity where there is a desktop (a stand-in zenity of the tests' own, first on PATH), the terminal otherwise."""
import fnmatch
import os
import shutil
import signal
import stat
import subprocess
import tempfile
import unittest

import hex2ver_run
from hex2ver_run import DAMAGED, EMULATOR, PROGRAM, UNDER_QEMU, WINDOWS, console
from hexfiles import hex_text

QUESTION = console(hex2ver_run.QUESTION)
PATH_QUESTION = console("Введите путь к HEX файлу:\n")
FILTER = "--file-filter=Intel HEX (*.hex) | *.[hH][eE][xX]"
BAD_DIGIT = b"hex2ver: bad.hex:1: 'G' is not a hex digit\n"  # the line on standard error for ":0G"

# Records its arguments and the mask of the signals it was started with ignored, then answers: a file dialog with
# $ZENITY_PICK (cancelled when that is empty), an error box with the status $ZENITY_ERROR_STATUS (0: dismissed with
# OK).
FAKE_ZENITY = r"""#!/bin/sh
{ printf '%s\0' "$@"; printf '\n'; } >> "$ZENITY_LOG"
sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status >> "$ZENITY_LOG.ignored"
case "$1" in
  --file-selection)
    [ -n "$ZENITY_PICK" ] || exit 1
    printf '%s\n' "$ZENITY_PICK" ;;
  --error)
    exit "${ZENITY_ERROR_STATUS:-0}" ;;
esac
"""


@unittest.skipIf(WINDOWS, "zenity and the terminal stand in for the Windows dialogs on Linux only")
class DialogCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="hex2ver-dialog-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.bin = tempfile.mkdtemp(prefix="hex2ver-zenity-")
        self.addCleanup(shutil.rmtree, self.bin, True)
        self.log = os.path.join(self.bin, "log")
        open(self.log, "w").close()

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, text):
        with open(self.path(name), "w", newline="") as f:
            f.write(text)

    def run_hex2ver(self, stdin=b"", desktop=True, zenity=FAKE_ZENITY, **env):
        """Runs hex2ver in dialog mode with zenity, the script of the stand-in, first on PATH (None: no zenity)."""
        environment = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        if zenity:
            fake = os.path.join(self.bin, "zenity")
            with open(fake, "w") as f:
                f.write(zenity)
            os.chmod(fake, 0o755)
        # Without the stand-in, PATH holds only its empty directory, so that no real zenity is found either.
        search_path = self.bin + (os.pathsep + environment.get("PATH", "") if zenity else "")
        # English lines on standard error, whatever the locale of the tests.
        environment.update(PATH=search_path, ZENITY_LOG=self.log, LC_ALL="", LC_MESSAGES="", LANGUAGE="", LANG="C",
                           **env)
        if desktop:
            environment.setdefault("DISPLAY", ":99")
        done = subprocess.run([PROGRAM], input=stdin, capture_output=True, cwd=self.dir, env=environment, timeout=60)
        return done.returncode, done.stdout, done.stderr

    def zenity_calls(self):
        with open(self.log, "rb") as f:
            calls = f.read().split(b"\0\n")[:-1]
        return [[argument.decode() for argument in call.split(b"\0")] for call in calls]

    def error_call(self, text):
        return ["--error", "--title=Ошибка!", "--no-markup", "--text=" + text]

    def detail(self, where, why):
        """The line before the message on standard error, where and why, in English."""
        return ("hex2ver: %s: %s\n" % (where, why)).encode()

    def garbage_detail(self, path):
        return self.detail(path + ":1", "the line begins with 'g', not ':'")


class ZenityTest(DialogCase):
    def test_cancel_ends_quietly(self):
        self.assertEqual(self.run_hex2ver(stdin=b"8\n"), (0, b"", b""))
        self.assertEqual(self.zenity_calls(), [["--file-selection", FILTER, "--filename=%s/" % self.dir]])
        self.assertEqual(os.listdir(self.dir), [])

    def test_filter_offers_hex_files_in_any_letter_case(self):
        """zenity's filter patterns are globs, which heed the letter case, as fnmatchcase's do."""
        self.run_hex2ver(stdin=b"8\n")
        option, filter_text = self.zenity_calls()[0][1].split("=", 1)
        label, pattern = filter_text.split(" | ")
        self.assertEqual((option, label), ("--file-filter", "Intel HEX (*.hex)"))
        cases = [("fw.hex", True), ("FW.HEX", True), ("Fw.Hex", True), ("boot.a.HEX", True), ("fw.hex.bak", False),
                 ("fw.ver", False), ("FW.HE", False), ("fwhex", False)]
        for name, offered in cases:
            with self.subTest(name=name):
                self.assertEqual(fnmatch.fnmatchcase(name, pattern), offered)

    def test_picked_file_is_converted_with_the_size_asked_on_the_console(self):
        self.write("fw.hex", hex_text({0: b"\x01\x02"}))
        for display in [{"DISPLAY": ":5"}, {"WAYLAND_DISPLAY": "wayland-0", "DISPLAY": ""}]:
            with self.subTest(display=display):
                result = self.run_hex2ver(stdin=b"\n4\n", ZENITY_PICK=self.path("fw.hex"), **display)
                self.assertEqual(result, (0, QUESTION, b""))
                with open(self.path("fw.ver"), "rb") as f:
                    self.assertEqual(f.read(), b"0102\r\nFFFF\r\n")

    def test_damaged_file_is_reported_in_a_box_and_where_on_stderr(self):
        self.write("fw.hex", "garbage\r\n")
        self.assertEqual(self.run_hex2ver(stdin=b"8\n", ZENITY_PICK=self.path("fw.hex")),
                         (1, QUESTION, self.garbage_detail(self.path("fw.hex"))))
        self.assertEqual(self.zenity_calls(),
                         [["--file-selection", FILTER, "--filename=%s/" % self.dir], self.error_call(DAMAGED)])
        self.assertEqual(sorted(os.listdir(self.dir)), ["fw.hex"])

    def test_box_is_started_with_sigpipe_not_ignored(self):
        # hex2ver ignores SIGPIPE for its own writes, the size question among them, which comes before the box.
        self.write("fw.hex", "garbage\r\n")
        self.assertEqual(self.run_hex2ver(stdin=b"8\n", ZENITY_PICK=self.path("fw.hex"))[:2], (1, QUESTION))
        with open(self.log + ".ignored") as f:
            masks = [int(line, 16) for line in f]
        self.assertEqual(len(masks), 2)
        for mask in masks:
            self.assertFalse(mask & 1 << (signal.SIGPIPE - 1), hex(mask))

    def test_message_text_is_shown_literally(self):
        picked = self.path("a<b>&amp;c.hex")
        code, out, err = self.run_hex2ver(stdin=b"8\n", ZENITY_PICK=picked)
        self.assertEqual((code, out, err), (1, QUESTION, self.detail(picked, "No such file or directory")))
        self.assertEqual(self.zenity_calls()[1], self.error_call('Не найден файл "%s"!' % picked))

    def test_box_closed_without_ok_leaves_the_message_on_stderr(self):
        self.write("fw.hex", "garbage\r\n")
        result = self.run_hex2ver(stdin=b"8\n", ZENITY_PICK=self.path("fw.hex"), ZENITY_ERROR_STATUS="1")
        self.assertEqual(result, (1, QUESTION,
                                  self.garbage_detail(self.path("fw.hex")) + ("\n" + DAMAGED + "\n").encode()))


class TerminalTest(DialogCase):
    @unittest.skipIf(UNDER_QEMU, "under qemu posix_spawn cannot report a failed exec")
    def test_zenity_that_cannot_start_is_taken_for_a_missing_one(self):
        # On PATH and executable, but its interpreter is missing: the exec fails.
        broken = "#!/nonexistent/interpreter\n"
        self.write("fw.hex", hex_text({0: b"\x01\x02"}))
        self.assertEqual(self.run_hex2ver(stdin=b"fw.hex\n4\n", zenity=broken), (0, PATH_QUESTION + QUESTION, b""))
        with open(self.path("fw.ver"), "rb") as f:
            self.assertEqual(f.read(), b"0102\r\nFFFF\r\n")
        self.write("bad.hex", ":0G\r\n")
        result = self.run_hex2ver(stdin=b"bad.hex\n8\n", zenity=broken)
        self.assertEqual(result, (1, PATH_QUESTION + QUESTION + ("\n" + DAMAGED + "\n").encode(), BAD_DIGIT))

    def test_path_and_size_from_standard_input(self):
        self.write("fw.hex", hex_text({2: b"\xAB"}))
        for stdin in [b"fw.hex\n4\n", b"fw.hex\r\n\r\n4\r\n"]:
            with self.subTest(stdin=stdin):
                self.assertEqual(self.run_hex2ver(stdin=stdin, desktop=False), (0, PATH_QUESTION + QUESTION, b""))
                with open(self.path("fw.ver"), "rb") as f:
                    self.assertEqual(f.read(), b"FFFF\r\nABFF\r\n")

    def test_no_path_is_a_cancel(self):
        for stdin in [b"", b"\n", b"\r\n8\n"]:
            with self.subTest(stdin=stdin):
                self.assertEqual(self.run_hex2ver(stdin=stdin, desktop=False), (0, PATH_QUESTION, b""))
                self.assertEqual(os.listdir(self.dir), [])

    def test_damaged_file_is_reported_on_the_console(self):
        self.write("bad.hex", ":0G\r\n")
        result = self.run_hex2ver(stdin=b"bad.hex\n8\n", desktop=False)
        self.assertEqual(result, (1, PATH_QUESTION + QUESTION + ("\n" + DAMAGED + "\n").encode(), BAD_DIGIT))

    def test_display_without_zenity_uses_the_terminal(self):
        self.write("fw.hex", hex_text({0: b"\x01\x02"}))
        self.assertEqual(self.run_hex2ver(stdin=b"fw.hex\n4\n", zenity=None), (0, PATH_QUESTION + QUESTION, b""))
        self.assertEqual(self.zenity_calls(), [])

    def test_dropped_path_is_taken_as_dropped(self):
        """A desktop terminal quotes a dropped path and adds a blank; a shell user writes ~/ for the home."""
        self.write("fw.hex", hex_text({2: b"\xAB"}))
        for typed in ["'%s' " % self.path("fw.hex"), '"fw.hex"', "  fw.hex\t", "~/fw.hex", "'~/fw.hex'"]:
            with self.subTest(typed=typed):
                stdin = typed.encode() + b"\n4\n"
                self.assertEqual(self.run_hex2ver(stdin=stdin, desktop=False, HOME=self.dir),
                                 (0, PATH_QUESTION + QUESTION, b""))
                with open(self.path("fw.ver"), "rb") as f:
                    self.assertEqual(f.read(), b"FFFF\r\nABFF\r\n")
                os.remove(self.path("fw.ver"))

    def test_asks_again_until_the_path_names_a_readable_file(self):
        self.write("fw.hex", hex_text({2: b"\xAB"}))
        os.mkdir(self.path("sub"))
        stdin = b"none.hex\n'fw.hex\nsub\nfw.hex\n4\n"
        reasons = (self.detail("none.hex", "No such file or directory") +
                   self.detail("'fw.hex", "No such file or directory") + self.detail("sub", "Is a directory"))
        self.assertEqual(self.run_hex2ver(stdin=stdin, desktop=False), (0, PATH_QUESTION * 4 + QUESTION, reasons))
        with open(self.path("fw.ver"), "rb") as f:
            self.assertEqual(f.read(), b"FFFF\r\nABFF\r\n")

    def test_giving_up_after_a_wrong_path_is_a_cancel(self):
        for stdin in [b"none.hex\n", b"none.hex\n\n8\n", b"none.hex\n''\n"]:
            with self.subTest(stdin=stdin):
                self.assertEqual(self.run_hex2ver(stdin=stdin, desktop=False),
                                 (0, PATH_QUESTION * 2, self.detail("none.hex", "No such file or directory")))
                self.assertEqual(os.listdir(self.dir), [])


@unittest.skipUnless(WINDOWS, "the Windows open-file dialog")
class WindowsDialogTest(unittest.TestCase):
    def test_dialog_that_cannot_be_shown_is_a_cancel(self):
        directory = tempfile.mkdtemp(prefix="hex2ver-dialog-")
        self.addCleanup(shutil.rmtree, directory, True)
        environment = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        done = subprocess.run(EMULATOR + [PROGRAM], input=b"8\n", capture_output=True, cwd=directory,
                              env=environment, timeout=120)
        self.assertEqual((done.returncode, done.stdout), (0, b""))
        self.assertEqual(os.listdir(directory), [])


if __name__ == "__main__":
    unittest.main()
