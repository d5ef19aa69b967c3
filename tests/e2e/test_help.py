"""End-to-end tests of hex2ver's --help and --version: the text in the operator's language and in the console's
character set, and nothing else done: standard input left unread, no file made. Only the first argument asks.

The program and the way it is run come from the environment, as hex2ver_run.py says.
"""
import os
import subprocess
import unittest

from hex2ver_run import CONSOLE_ENCODING, SMALL, SMALL_VER, WINDOWS, Hex2verCase
from help_text import HelpTextChecks
from hexfiles import hex_text
from terminal import shown_text, start_on_terminal

HELP_SWITCHES = ["-h", "--help"] + (["/?"] if WINDOWS else [])
SWITCHES = HELP_SWITCHES + ["--version"]
ANSWER = b"16\n"  # a FLASH size, which a conversion would read
LOCALE_VARIABLES = ["LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"]

# Linux: the locale's variables, and whether they ask for Russian: the first one of LC_ALL, LC_MESSAGES and LANG
# that is set and not empty decides, as for gettext, after LANGUAGE.
LINUX_LOCALES = [
    ({"LANG": "ru_RU.UTF-8"}, True),
    ({"LANG": "ru"}, True),
    ({"LANG": "en_US.UTF-8"}, False),
    ({"LANG": "C.UTF-8"}, False),
    ({}, False),
    ({"LANG": "ru_RU.UTF-8", "LC_MESSAGES": "en_US.UTF-8"}, False),
    ({"LANG": "en_US.UTF-8", "LC_MESSAGES": "ru_RU.UTF-8"}, True),
    ({"LC_ALL": "C", "LC_MESSAGES": "ru_RU.UTF-8", "LANG": "ru_RU.UTF-8"}, False),
    ({"LC_ALL": "ru_RU.UTF-8", "LC_MESSAGES": "C", "LANG": "C"}, True),
    ({"LC_ALL": "", "LC_MESSAGES": "", "LANG": "ru_RU.UTF-8"}, True),
    # LANGUAGE, the languages by preference, before the locale, as gettext reads it: its first entry in Russian or
    # English decides; in the C locale it counts for nothing.
    ({"LANG": "en_US.UTF-8", "LANGUAGE": "ru"}, True),
    ({"LANG": "ru_RU.UTF-8", "LANGUAGE": "en_GB:ru"}, False),
    ({"LANG": "en_US.UTF-8", "LANGUAGE": "de:ru_RU:en"}, True),
    ({"LANG": "ru_RU.UTF-8", "LANGUAGE": "de"}, True),
    ({"LANG": "C", "LANGUAGE": "ru"}, False),
    ({"LANG": "C.UTF-8", "LANGUAGE": "ru"}, False),
    ({"LANGUAGE": "ru"}, False),
]
# Windows: the locale Wine runs in, and whether its code pages are a Russian Windows' (1251 and 866).
WINDOWS_LOCALES = [("ru_RU.UTF-8", True), ("en_US.UTF-8", False), ("ja_JP.UTF-8", False)]


class HelpCase(HelpTextChecks, Hex2verCase):
    PROGRAM = "hex2ver"
    WINDOWS_BUILD = WINDOWS

    def ask(self, *args, locale=None, env=None, terminal=False):
        """Runs hex2ver with standard input a file that holds an answer, and standard output a pipe, or with
        terminal a pseudo-terminal (under Wine the program's console). Returns the exit status, standard output,
        standard error, and whether hex2ver read any of its standard input: the file's offset, which the test shares
        with it."""
        with open(self.path("answer"), "wb") as f:
            f.write(ANSWER)
        with open(self.path("answer"), "rb") as stdin:
            command = self.command(*args, locale=locale)
            arguments = dict(stdin=stdin, stderr=subprocess.PIPE, cwd=self.dir, env=env)
            if terminal:
                process, terminal_output = start_on_terminal(command, "stdout", **arguments)
                _, err = process.communicate(timeout=120)
                out = terminal_output()
            else:
                process = subprocess.Popen(command, stdout=subprocess.PIPE, **arguments)
                out, err = process.communicate(timeout=120)
            consumed = os.lseek(stdin.fileno(), 0, os.SEEK_CUR) != 0
        os.remove(self.path("answer"))
        return process.returncode, out, err, consumed

    def text(self, out, terminal=False):
        """Standard output decoded: in the console's code page, lines ending in CR LF on Windows; a console under
        Wine is drawn on the terminal in UTF-8, with control sequences of its own."""
        if terminal:
            return shown_text(out)
        if WINDOWS:
            self.assertNotIn(b"\n", out.replace(b"\r\n", b""), "a line that does not end in CR LF")
            out = out.replace(b"\r\n", b"\n")
        return out.decode(CONSOLE_ENCODING)



class SwitchTest(HelpCase):
    def test_each_switch_prints_its_text_and_does_nothing_else(self):
        """In Russian: the locale of the Windows tests, and here on Linux as well."""
        self.write("fw.hex", hex_text(SMALL))
        for switch in SWITCHES:
            for further in [[], ["fw.hex", "8"]]:
                with self.subTest(switch=switch, further=further):
                    code, out, err, consumed = self.ask(switch, *further,
                                                        env=dict(os.environ, LC_ALL="ru_RU.UTF-8"))
                    self.assertEqual((code, err, consumed), (0, b"", False))
                    if switch == "--version":
                        self.assert_version(self.text(out), russian=True)
                    else:
                        self.assert_help(self.text(out), russian=True)
                    self.assert_files(["fw.hex"])

    def test_switch_after_the_file_is_a_flash_size_without_digits(self):
        self.write("fw.hex", hex_text({0x1FFE: b"\x12\x34"}))
        for switch in SWITCHES:
            with self.subTest(switch=switch):
                self.assertEqual(self.run_hex2ver("fw.hex", switch, stdin=ANSWER), (0, b""))
                ver = self.read("fw.ver")
                self.assertEqual(len(ver), 4096 * 6)  # the default size, 8192 bytes
                self.assertEqual(ver[-6:], b"1234\r\n")

    def test_file_named_like_a_switch_is_reached_with_its_directory(self):
        for switch in ["-h", "--help", "--version"]:
            with self.subTest(switch=switch):
                self.write(switch, hex_text(SMALL))
                self.assertEqual(self.run_hex2ver("./" + switch, "8"), (0, b""))
                self.assertEqual(self.read(switch + ".ver"), SMALL_VER)


class LanguageTest(HelpCase):
    @unittest.skipIf(WINDOWS, "the locale's variables tell the language on Linux")
    def test_language_follows_the_locale_of_messages(self):
        for variables, russian in LINUX_LOCALES:
            env = {name: value for name, value in os.environ.items() if name not in LOCALE_VARIABLES}
            env.update(variables)
            with self.subTest(variables=variables):
                code, out, err, _ = self.ask("--help", env=env)
                self.assertEqual((code, err), (0, b""))
                self.assert_help(self.text(out), russian)
                code, out, err, _ = self.ask("--version", env=env)
                self.assertEqual((code, err), (0, b""))
                self.assert_version(self.text(out), russian)

    @unittest.skipUnless(WINDOWS, "the code pages tell the language on Windows")
    def test_language_follows_the_code_pages(self):
        """Standard output a pipe: there is no console, and the ANSI code page tells; a console (under Wine a
        pseudo-terminal): its code page tells."""
        for locale, russian in WINDOWS_LOCALES:
            for terminal in [False, True]:
                with self.subTest(locale=locale, terminal=terminal):
                    code, out, err, consumed = self.ask("--help", locale=locale, terminal=terminal)
                    self.assertEqual((code, err, consumed), (0, b"", False))
                    self.assert_help(self.text(out, terminal), russian)
                code, out, err, _ = self.ask("--version", locale=locale)
                self.assertEqual((code, err), (0, b""))
                self.assert_version(self.text(out), russian)


if __name__ == "__main__":
    unittest.main()
