"""End-to-end tests of the conversion: run the built hex2ver on small files and check the word image, the exit status,
the message of a failed load and the files left.

The program and the way it is run come from the environment, as hex2ver_run.py says.
"""
import os
import random
import stat
import unittest

from hex2ver_run import (BAD_SUM, DAMAGED, QUESTION, SMALL, SMALL_VER, TOO_BIG, WINDOWS, Hex2verCase, console,
                         message)
from hexfiles import END, hex_text, record, word_image


class ConversionTest(Hex2verCase):
    def test_size_argument_converts_without_reading_stdin(self):
        self.write("fw.hex", hex_text(SMALL))
        self.assertEqual(self.run_hex2ver("fw.hex", "8", stdin=b"16\n"), (0, b""))
        self.assertEqual(self.read("fw.ver"), SMALL_VER)
        self.assert_files(["fw.hex", "fw.ver"])

    def test_default_size_is_8192_bytes(self):
        self.write("fw.hex", hex_text({0x1FFE: b"\x12\x34"}))
        for size_argument in ["abc", "", "-", "+"]:
            with self.subTest(size_argument=size_argument):
                self.assertEqual(self.run_hex2ver("fw.hex", size_argument), (0, b""))
                ver = self.read("fw.ver")
                self.assertEqual(len(ver), 4096 * 6)
                self.assertEqual(ver[:6], b"FFFF\r\n")
                self.assertEqual(ver[-6:], b"1234\r\n")

    def test_size_is_asked_when_only_the_file_is_given(self):
        self.write("fw.hex", hex_text(SMALL))
        for answer, lines in [(b"8\n", 4), (b"\n\n  \r\n\t8\n", 4), (b"+6", 3), (b"size\n", 4096), (b"", 4096)]:
            with self.subTest(answer=answer):
                self.assertEqual(self.run_hex2ver("fw.hex", stdin=answer), (0, console(QUESTION)))
                self.assertEqual(len(self.read("fw.ver")), lines * 6)

    def test_hexadecimal_size_reads_as_zero(self):
        self.write("data.hex", hex_text(SMALL))
        self.assertEqual(self.run_hex2ver("data.hex", "0x2000"), (1, message(TOO_BIG)))
        self.write("empty.hex", END + "\r\n")
        self.assertEqual(self.run_hex2ver("empty.hex", "0x2000"), (0, b""))
        self.assertEqual(self.read("empty.ver"), b"")
        self.assert_files(["data.hex", "empty.hex", "empty.ver"])

    def test_further_arguments_change_nothing(self):
        self.write("fw.hex", hex_text(SMALL))
        self.assertEqual(self.run_hex2ver("fw.hex", "8", "16", "-x"), (0, b""))
        self.assertEqual(self.read("fw.ver"), SMALL_VER)

    def test_odd_size_ends_with_erased_byte(self):
        self.write("fw.hex", hex_text({0: b"\xAA\xBB\xCC"}))
        self.assertEqual(self.run_hex2ver("fw.hex", "3"), (0, b""))
        self.assertEqual(self.read("fw.ver"), b"AABB\r\nCCFF\r\n")

    def test_large_image_matches_byte_for_byte(self):
        rng = random.Random(2026)
        chunks = {address: bytes(rng.randrange(256) for _ in range(rng.randrange(1, 3000)))
                  for address in rng.sample(range(0, 1 << 20, 4096), 120)}
        for name, line_end in [("crlf", "\r\n"), ("lf", "\n")]:
            with self.subTest(line_end=name):
                self.write(name + ".hex", hex_text(chunks, line_end=line_end, record_size=32))
                self.assertEqual(self.run_hex2ver(name + ".hex", str(1 << 20)), (0, b""))
                self.assertEqual(self.read(name + ".ver"), word_image(chunks, 1 << 20))

    @unittest.skipUnless(WINDOWS, "double-byte ANSI code pages are a Windows matter")
    def test_double_byte_characters_in_the_file_name(self):
        # In code page 932 (Japanese) 表 is 95 5C: its second byte is a backslash.
        for typed, written in [("data.表", "data.ver"), ("a.b表c", "a.ver")]:
            with self.subTest(typed=typed):
                self.write(typed, hex_text(SMALL))
                self.assertEqual(self.run_hex2ver(typed, "8", locale="ja_JP.UTF-8"), (0, b""))
                self.assertEqual(self.read(written), SMALL_VER)
                self.assert_files([typed, written])
                os.remove(self.path(typed))
                os.remove(self.path(written))

    def test_path_in_another_directory(self):
        os.mkdir(self.path("sub.d"))
        self.write("sub.d/main", hex_text(SMALL))
        self.assertEqual(self.run_hex2ver("sub.d/main", "8"), (0, b""))
        self.assertEqual(self.read("sub.d/main.ver"), SMALL_VER)


class LoadFailureTest(Hex2verCase):
    CASES = [
        ("too big", hex_text({8: b"\x00"}), TOO_BIG),
        ("bad checksum", record(0x00, 0, b"\x11\x22")[:-2] + "00\r\n" + END + "\r\n", BAD_SUM),
        ("not hex", ":02000000112G00\r\n", DAMAGED),
        ("no end record", record(0x00, 0, b"\x11") + "\r\n", DAMAGED),
        ("blank line", "\r\n" + END + "\r\n", DAMAGED),
        ("empty file", "", DAMAGED),
        ("type 06", record(0x06, 0) + "\r\n", DAMAGED),
        ("binary", bytes(range(256)) * 4, DAMAGED),
    ]

    def test_each_failure_prints_its_message_and_writes_nothing(self):
        for name, text, expected in self.CASES:
            with self.subTest(name):
                self.write("fw.hex", text)
                self.assertEqual(self.run_hex2ver("fw.hex", "8"), (1, message(expected)))
                self.assert_files(["fw.hex"])

    def test_previous_word_image_survives_a_failed_load(self):
        self.write("fw.ver", b"previous\r\n", mode=0o640)
        for name, text, expected in self.CASES:
            with self.subTest(name):
                self.write("fw.hex", text)
                self.assertEqual(self.run_hex2ver("fw.hex", "8"), (1, message(expected)))
                self.assertEqual(self.read("fw.ver"), b"previous\r\n")
                if not WINDOWS:
                    self.assertEqual(stat.S_IMODE(os.stat(self.path("fw.ver")).st_mode), 0o640)
                self.assert_files(["fw.hex", "fw.ver"])


if __name__ == "__main__":
    unittest.main()
