"""The manual pages as groff's ASCII device shows them, as man does in the C locale (a container, a plain ssh
session, a CI job): no warning, nothing but ASCII, and the Russian texts there to read, transliterated.

MANUAL_PAGES names the pages' sources, separated by the path separator.
"""
import os
import shutil
import subprocess
import unittest

from needs import needs

PAGES = os.environ["MANUAL_PAGES"].split(os.pathsep)


def ascii_render(page):
    """The page through preconv and groff's ASCII device, as man renders it in the C locale: the exit status, the
    text without overstriking, and the warnings."""
    with open(page, "rb") as source:
        done = subprocess.run(["groff", "-k", "-man", "-Tascii", "-ww", "-P", "-cbou"], stdin=source,
                              capture_output=True)
    return done.returncode, done.stdout, done.stderr


@needs(shutil.which("groff"), "groff (Debian package groff-base)")
class AsciiDeviceTest(unittest.TestCase):
    def test_every_page_renders_in_ascii_without_warnings(self):
        for page in PAGES:
            with self.subTest(page=os.path.basename(page)):
                code, text, warnings = ascii_render(page)
                self.assertEqual((code, warnings.decode(errors="replace")), (0, ""))
                self.assertTrue(text.isascii(), [line for line in text.splitlines() if not line.isascii()][:3])

    def test_russian_texts_read_transliterated(self):
        # A message of each page's program, and the Russian pages' own words.
        expected = {
            "hex2ver.1": ["Oshibka kontrol'noy summy.", 'Ne nayden fayl "file"!', "Oshibka!"],
            "hex2ver.ru.1": ["Oshibka kontrol'noy summy.", "HEX fayl povrezhdyon.", "preobrazuet fayl Intel HEX"],
            "launch.ru.1": ["zapuskaet komandu novym protsessom"],
        }
        for page in PAGES:
            for text in expected.get(os.path.basename(page), []):
                with self.subTest(page=os.path.basename(page), text=text):
                    self.assertIn(text, " ".join(ascii_render(page)[1].decode().split()))

    @needs(shutil.which("man"), "man (Debian package man-db)")
    def test_man_in_the_c_locale_says_nothing_on_standard_error(self):
        for page in PAGES:
            with self.subTest(page=os.path.basename(page)):
                env = dict(os.environ, LANG="C", LC_ALL="C", LANGUAGE="", MANWIDTH="80", MAN_KEEP_STDERR="1")
                done = subprocess.run(["man", "--warnings", "-l", page], env=env, capture_output=True)
                self.assertEqual((done.returncode, done.stderr), (0, b""))
                self.assertTrue(done.stdout.isascii())


if __name__ == "__main__":
    unittest.main()
