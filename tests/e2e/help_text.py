"""What the help and the version text of either program must be, checked alike in the tests of both."""
import re

from project import VERSION


class HelpTextChecks:
    """Mixed into a test case: PROGRAM names the program whose texts it checks, WINDOWS_BUILD says whether it is a
    Windows build."""

    PROGRAM = None
    WINDOWS_BUILD = False

    def assert_help(self, text, russian):
        lines = text.split("\n")
        self.assertEqual(lines[-1], "", "the text ends with its line")
        self.assertTrue(lines[0].startswith(("Использование: " if russian else "Usage: ") + self.PROGRAM + " "),
                        lines[0])
        self.assertEqual(bool(re.search("[а-яА-Я]", text)), russian, text)
        if not russian:
            self.assertTrue(text.isascii(), text)
        self.assertIn("Код выхода" if russian else "Exit status", text)
        # A file named like an option is given with its directory, in the system's own way of writing one.
        named_file = ".\\--help" if self.WINDOWS_BUILD else "./--help"
        for word in ["-h", "--help", "--version", named_file] + (["/?"] if self.WINDOWS_BUILD else []):
            self.assertRegex(text, r"(^|[\s,])%s([\s,]|$)" % re.escape(word))
        manual = ("USAGE.ru.txt" if russian else "USAGE.txt") if self.WINDOWS_BUILD else "man " + self.PROGRAM
        self.assertIn(manual, text)
        # Within a console of 80 columns, where a line of 80 would leave an empty one after it.
        self.assertLessEqual(max(len(line) for line in lines), 79, text)

    def assert_version(self, text, russian):
        self.assertEqual(text.count("\n"), 2, text)
        version, licence = text.split("\n")[:2]
        self.assertEqual(version, self.PROGRAM + " " + VERSION)
        self.assertIn("MIT", licence)
        self.assertEqual(bool(re.search("[а-яА-Я]", licence)), russian, licence)
