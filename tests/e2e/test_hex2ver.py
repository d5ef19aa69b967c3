"""End-to-end tests of the conversion: run the built hex2ver on small files and check the word image, the exit status,
the message of a failed load and the files left.

The program and the way it is run come from the environment, as hex2ver_run.py says.
"""
import os
import random
import stat
import unittest

from hex2ver_run import (BAD_SUM, DAMAGED, LANGUAGES, QUESTION, RUSSIAN_BY_DEFAULT, SMALL, SMALL_VER, TOO_BIG, WINDOWS,
                         Hex2verCase, console, detail, language, message, not_found, readable)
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
            with self.case(typed, removed=[typed, written]):
                self.write(typed, hex_text(SMALL))
                self.assertEqual(self.run_hex2ver(typed, "8", locale="ja_JP.UTF-8"), (0, b""))
                self.assertEqual(self.read(written), SMALL_VER)
                self.assert_files([typed, written])

    def test_path_in_another_directory(self):
        os.mkdir(self.path("sub.d"))
        self.write("sub.d/main", hex_text(SMALL))
        self.assertEqual(self.run_hex2ver("sub.d/main", "8"), (0, b""))
        self.assertEqual(self.read("sub.d/main.ver"), SMALL_VER)


class SizeReadingTest(Hex2verCase):
    """A FLASH size that is not plain digits is read as "%u" reads it, and standard error says, first, what it was
    read as, in the operator's language. The input is missing, so that no size costs memory or time; its own line
    comes after."""

    SPELLINGS = [("64K", 64, False), ("0x2000", 0, False), ("+64", 64, False), ("-1", 4294967295, False),
                 ("65,536", 65, False), ("4294967296", 0, False), ("abc", 8192, True), ("", 8192, True),
                 (" 64K\t", 64, False)]

    def size_line(self, typed, size, no_digits, russian):
        if russian:
            text = 'размер FLASH памяти "%s" прочитан как %d байт%s' % (
                typed.strip(), size, " (цифр нет: по умолчанию)" if no_digits else "")
        else:
            text = 'FLASH size "%s" read as %d bytes%s' % (
                typed.strip(), size, " (no digits: the default)" if no_digits else "")
        return detail("", text, russian)

    def test_size_argument_that_is_not_plain_digits_is_told(self):
        for typed, size, no_digits in self.SPELLINGS:
            for language_name, russian in LANGUAGES.items():
                with self.subTest(typed=typed, language=language_name):
                    self.assertEqual(self.run_hex2ver("none.hex", typed, **language(russian))[0], 1)
                    self.assertTrue(self.last_stderr.startswith(self.size_line(typed, size, no_digits, russian)),
                                    self.last_stderr)

    def test_answer_that_is_not_plain_digits_is_told(self):
        for answer, typed, size, no_digits in [(b"\n 64K \n", "64K", 64, False), (b"", "", 8192, True),
                                               (b"size\r\n", "size", 8192, True)]:
            with self.subTest(answer=answer):
                code, out = self.run_hex2ver("none.hex", stdin=answer, **language(RUSSIAN_BY_DEFAULT))
                self.assertEqual((code, out), (1, console(QUESTION) + not_found("none.hex")))
                self.assertTrue(
                    self.last_stderr.startswith(self.size_line(typed, size, no_digits, RUSSIAN_BY_DEFAULT)),
                    self.last_stderr)

    def test_plain_digits_are_not_told(self):
        self.write("fw.hex", hex_text(SMALL))
        for arguments, answer in [(["8"], b""), ([" 8 "], b""), (["0008"], b""), ([], b"\n  8 \r\n")]:
            with self.subTest(arguments=arguments, answer=answer):
                code, _ = self.run_hex2ver("fw.hex", *arguments, stdin=answer)
                self.assertEqual((code, self.last_stderr), (0, b""))
                self.assertEqual(self.read("fw.ver"), SMALL_VER)

    def test_largest_plain_size_is_not_told(self):
        """The run fails on the missing input, or, where 4 GiB cannot be had (a 32-bit program), for memory: one
        line on standard error, its own, none about the size."""
        self.assertEqual(self.run_hex2ver("none.hex", "4294967295", **language(False))[0], 1)
        self.assertEqual(self.last_stderr.count(b"\n"), 1, self.last_stderr)
        self.assertNotIn(b'FLASH size "', self.last_stderr)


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

    # Standard error's line before the message: where the load stopped (the file as typed and the line the faulty
    # record or line begins on, the file alone where the text ran out) and why, in English and in Russian.
    DATA = record(0x00, 0, b"\x11\x22")  # :020000001122CB
    DETAILS = [
        ("checksum on line 3", DATA + "\r\n" + DATA + "\r\n:020000001122CA\r\n" + END + "\r\n", BAD_SUM, "fw.hex:3",
         "checksum CA, should be CB", "контрольная сумма CA, а должна быть CB"),
        ("not a hex digit on line 2", DATA + "\n:02000000112G00\n", DAMAGED, "fw.hex:2",
         "'G' is not a hex digit", "'G' не шестнадцатеричная цифра"),
        ("line 4 begins with a blank", (DATA + "\n") * 3 + " " + END + "\n", DAMAGED, "fw.hex:4",
         "the line begins with ' ', not ':'", "строка начинается с ' ', а не с ':'"),
        ("byte-order mark", b"\xef\xbb\xbf" + END.encode() + b"\n", DAMAGED, "fw.hex:1",
         "the line begins with 0xEF, not ':'", "строка начинается с 0xEF, а не с ':'"),
        ("record cut short", DATA + "\n:0200000011", DAMAGED, "fw.hex:2",
         "the file ends inside the record", "файл кончается внутри записи"),
        ("record cut short by its line end", DATA + "\n:0200000011\r\n" + END, DAMAGED, "fw.hex:2",
         "the line ends inside the record", "строка кончается внутри записи"),
        ("empty line", DATA + "\r\n\r\n" + END, DAMAGED, "fw.hex:2",
         "an empty line where a record must begin", "пустая строка там, где должна начинаться запись"),
        ("unknown type", DATA + "\n" + record(0x06, 0) + "\n", DAMAGED, "fw.hex:2",
         "unknown record type 06", "неизвестный тип записи 06"),
        ("past the size on line 5", (DATA + "\r\n") * 4 + record(0x00, 6, b"\x01\x02\x03") + "\r\n" + END, TOO_BIG,
         "fw.hex:5", "address 0x00000008 is past the FLASH size (8 bytes)",
         "адрес 0x00000008 за пределами FLASH памяти (8 байт)"),
        ("no end-of-file record", DATA + "\r\n", DAMAGED, "fw.hex", "no end-of-file record", "нет записи конца файла"),
        ("empty file", "", DAMAGED, "fw.hex", "the file is empty", "файл пуст"),
    ]

    def test_detail_line_says_where_and_why(self):
        for name, text, expected, where, english, russian_text in self.DETAILS:
            self.write("fw.hex", text)
            for language_name, russian in LANGUAGES.items():
                with self.subTest(name, language=language_name):
                    code, out = self.run_hex2ver("fw.hex", "8", **language(russian))
                    self.assertEqual(code, 1)
                    if readable(russian):
                        self.assertEqual(out, message(expected))
                    self.assertEqual(self.last_stderr, detail(where, russian_text if russian else english, russian))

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
