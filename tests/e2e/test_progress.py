"""End-to-end tests of hex2ver's progress line: on a run that lasts more than a second, and only where standard
error is a terminal, hex2ver shows there how much of the FLASH image it has written out, in the unit of its size and
as a percentage, redrawn in place at most ten times a second, and clears the line at the end; scripts and pipes see
nothing of it.

A run is made to last by its input, a named pipe that the test fills with a pause before the end-of-file record:
the run's own work has begun by the time it opens its input. The terminal is a pseudo-terminal; under Wine it is
the program's console, which Wine draws on it with control sequences of its own.

The program and the way it is run come from the environment, as hex2ver_run.py says; HEX2VER_SLOW_WRITES names a
library that makes a run's file writes slow (LD_PRELOAD, Linux only).
"""
import array
import fcntl
import os
import re
import resource
import signal
import subprocess
import termios
import time
import unittest

from hex2ver_run import POSIX_ONLY, SMALL, SMALL_VER, Hex2verCase, write_failed
from hexfiles import END, hex_text
from terminal import CONTROL_SEQUENCE, start_on_terminal

FLASH_SIZE = 2 << 20  # eight of the writer's blocks, 128 Ki lines of two bytes each
BLOCK = 256 * 1024  # bytes of the image a block writes out
PAUSE = 1.5  # seconds, before the end-of-file record
WORD_IMAGE = SMALL_VER[:12] + b"FFFF\r\n" * (FLASH_SIZE // 2 - 2)
PROGRESS = re.compile(r"Записано (\d+),(\d) из (\d+),(\d) МиБ \((\d+)%\)")
SLOW_WRITES = os.environ.get("HEX2VER_SLOW_WRITES")


def terminal_text(output):
    """The pieces of text drawn on the terminal's line one over the other, and what the line shows at the end:
    characters overwrite it from the cursor on, a carriage return takes the cursor back to its start, ESC [ K
    erases from the cursor to its end; other control sequences (a console's cursor hidden and shown) change no
    text."""
    text = output.decode("utf-8")
    pieces = [piece.rstrip() for piece in re.sub(CONTROL_SEQUENCE, "", text).split("\r")]
    line, cursor = [], 0
    for token in re.findall(CONTROL_SEQUENCE + "|.", text, re.S):
        if token == "\r":
            cursor = 0
        elif token == "\x1b[K":
            del line[cursor:]
        elif not token.startswith("\x1b"):
            line[cursor:cursor + 1] = [token]
            cursor += 1
    return [piece for piece in pieces if piece], "".join(line).rstrip()


class ProgressTest(Hex2verCase):
    def convert(self, name, lasting, on_terminal, flash_size=FLASH_SIZE, fail_after=None, env=None):
        """Converts SMALL for flash_size from the input name.hex, a named pipe filled with a pause when lasting, a
        file otherwise. Standard error is a terminal when on_terminal, a pipe otherwise; with fail_after, writing
        fails beyond that many bytes (a file size limit); env adds to the environment. Returns the exit status,
        standard output, and what standard error received; keeps in self.writing how long the run lasted after its
        input ended, an upper bound of the time it took to write."""
        text = hex_text(SMALL)
        if lasting:
            # Held open for reading and writing from the start, so that hex2ver never meets the pipe's end early:
            # Wine opens it without waiting for a writer.
            os.mkfifo(self.path(name + ".hex"))
            feed = open(os.open(self.path(name + ".hex"), os.O_RDWR), "wb", buffering=0)
            self.addCleanup(feed.close)
        else:
            self.write(name + ".hex", text)

        def limit_file_size():
            if fail_after is not None:
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # the write fails with EFBIG instead
                resource.setrlimit(resource.RLIMIT_FSIZE, (fail_after, fail_after))
        arguments = dict(stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, cwd=self.dir, preexec_fn=limit_file_size,
                         env=dict(os.environ, **(env or {})))
        command = self.command(name + ".hex", str(flash_size))
        if on_terminal:
            process, terminal_output = start_on_terminal(command, "stderr", **arguments)
        else:
            process = subprocess.Popen(command, stderr=subprocess.PIPE, **arguments)
        if lasting:
            end = text.index(END)
            self.feed_with_a_pause(process, feed, text[:end].encode(), text[end:].encode())
        input_ended = time.monotonic()
        out, err = process.communicate(timeout=120)
        self.writing = time.monotonic() - input_ended
        return process.returncode, out, terminal_output() if on_terminal else err

    def feed_with_a_pause(self, process, feed, head, tail):
        """Writes head into the named pipe, waits until hex2ver has read it, so that its run's work has begun, then
        after PAUSE writes tail and closes the pipe."""
        feed.write(head)
        deadline = time.monotonic() + 120
        unread = array.array("i", [0])
        while fcntl.ioctl(feed.fileno(), termios.FIONREAD, unread) or unread[0]:
            self.assertIsNone(process.poll(), "hex2ver ended without reading its input")
            self.assertLess(time.monotonic(), deadline, "hex2ver never read its input")
            time.sleep(0.01)
        time.sleep(PAUSE)
        feed.write(tail)
        feed.close()

    def progress(self, pieces):
        """The blocks written out that the lines drawn tell: each line in MiB to a tenth and as a percentage of the
        image's 2,0 MiB, both of a whole number of blocks."""
        blocks = []
        for piece in pieces:
            match = PROGRESS.fullmatch(piece)
            self.assertTrue(match, pieces)
            self.assertEqual(match.group(3, 4), ("2", "0"))
            tenths, percent = int(match.group(1)) * 10 + int(match.group(2)), int(match.group(5))
            told = [k for k in range(1, FLASH_SIZE // BLOCK + 1)
                    if (k * BLOCK * 10 >> 20, k * BLOCK * 100 // FLASH_SIZE) == (tenths, percent)]
            self.assertEqual(len(told), 1, piece)
            blocks += told
        return blocks

    def test_lasting_run_on_a_terminal_shows_the_part_written_and_clears_the_line(self):
        code, out, terminal = self.convert("lasting", lasting=True, on_terminal=True)
        self.assertEqual((code, out), (0, b""))
        self.assertEqual(self.read("lasting.ver"), WORD_IMAGE)
        self.assertNotIn(b"\n", terminal)
        pieces, last = terminal_text(terminal)
        blocks = self.progress(pieces)
        self.assertTrue(blocks, terminal)
        self.assertEqual(blocks, sorted(blocks))
        self.assertEqual(last, "")

    @unittest.skipUnless(SLOW_WRITES, "slow writes through LD_PRELOAD are a Linux matter")
    def test_line_is_redrawn_at_most_ten_times_a_second(self):
        """Each of the eight blocks takes 50 ms to write: drawn at each block, the line would be drawn eight
        times in 0.4 s, where ten a second allow five."""
        code, out, terminal = self.convert("slow", lasting=True, on_terminal=True,
                                           env={"LD_PRELOAD": SLOW_WRITES, "SLOW_WRITES_MS": "50"})
        self.assertEqual((code, out), (0, b""))
        self.assertEqual(self.read("slow.ver"), WORD_IMAGE)
        pieces, last = terminal_text(terminal)
        blocks = self.progress(pieces)
        self.assertGreaterEqual(len(blocks), 2, pieces)
        self.assertLessEqual(len(blocks), int(self.writing * 10) + 1, (pieces, self.writing))
        self.assertEqual(blocks, sorted(set(blocks)))
        self.assertEqual(last, "")

    def test_nothing_is_shown_elsewhere(self):
        cases = [
            # (name, lasting, on_terminal, flash_size, word image)
            ("piped", True, False, FLASH_SIZE, WORD_IMAGE),  # a script's or a pipe's standard error
            ("quick", False, True, 8, SMALL_VER),  # a run done well within the second
            ("quick-piped", False, False, 8, SMALL_VER),
        ]
        for name, lasting, on_terminal, flash_size, word_image in cases:
            with self.subTest(name=name):
                self.assertEqual(self.convert(name, lasting, on_terminal, flash_size), (0, b"", b""))
                self.assertEqual(self.read(name + ".ver"), word_image)

    @POSIX_ONLY
    def test_line_is_cleared_when_writing_fails(self):
        # Six bytes of the word image for two of the image: the write fails in the third block.
        code, out, terminal = self.convert("failing", lasting=True, on_terminal=True, fail_after=2 * 3 * BLOCK + 100)
        self.assertEqual((code, out), (1, write_failed("failing.ver")))
        # The line where and why comes after the progress line is cleared.
        detail = b"hex2ver: failing.ver: File too large\n"
        self.assertTrue(terminal.endswith(detail), terminal)
        pieces, last = terminal_text(terminal[:-len(detail)])
        # The first block is drawn at once; the second, within a tenth of a second of it, only on a busy machine.
        self.assertIn(self.progress(pieces), [[1], [1, 2]])
        self.assertEqual(last, "")
        self.assert_files(["failing.hex"])


if __name__ == "__main__":
    unittest.main()
