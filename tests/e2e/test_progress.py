"""End-to-end tests of hex2ver's progress line: on a run that lasts more than a second, and only where standard
error is a terminal, hex2ver shows there how many bytes of the word image it has written, redrawn in place, and
clears the line at the end; scripts and pipes see nothing of it.

A run is made to last by its input, a named pipe that the test fills with a pause before the end-of-file record:
the run's own work has begun by the time it opens its input. The terminal is a pseudo-terminal; under Wine it is
the program's console, which Wine draws on it with control sequences of its own.

The program and the way it is run come from the environment, as hex2ver_run.py says.
"""
import errno
import os
import re
import resource
import signal
import subprocess
import time
import unittest

from hex2ver_run import POSIX_ONLY, SMALL, SMALL_VER, Hex2verCase, write_failed
from hexfiles import END, hex_text
from terminal import CONTROL_SEQUENCE, start_on_terminal

FLASH_SIZE = 2 << 20
TOTAL = 3 * FLASH_SIZE  # six bytes a line, a line for two bytes: eight of the writer's blocks
BLOCK = 128 * 1024 * 6
PAUSE = 1.5  # seconds, before the end-of-file record
WORD_IMAGE = SMALL_VER[:12] + b"FFFF\r\n" * (FLASH_SIZE // 2 - 2)
PROGRESS = re.compile(r"Записано (\d+) из (\d+) байт")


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
    def convert(self, lasting, on_terminal, flash_size=FLASH_SIZE, fail_after=None):
        """Converts SMALL for flash_size; the input is a named pipe filled with a pause when lasting, a file
        otherwise. Standard error is a terminal when on_terminal, a pipe otherwise; with fail_after, writing fails
        beyond that many bytes (a file size limit). Returns the exit status, standard output, and what standard
        error received."""
        text = hex_text(SMALL)
        if lasting:
            os.mkfifo(self.path("in.hex"))
        else:
            self.write("in.hex", text)

        def limit_file_size():
            if fail_after is not None:
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # the write fails with EFBIG instead
                resource.setrlimit(resource.RLIMIT_FSIZE, (fail_after, fail_after))
        arguments = dict(stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, cwd=self.dir, preexec_fn=limit_file_size)
        command = self.command("in.hex", str(flash_size))
        if on_terminal:
            process, terminal_output = start_on_terminal(command, "stderr", **arguments)
        else:
            process = subprocess.Popen(command, stderr=subprocess.PIPE, **arguments)
        if lasting:
            end = text.index(END)
            self.feed_with_a_pause(process, text[:end].encode(), text[end:].encode())
        out, err = process.communicate(timeout=120)
        return process.returncode, out, terminal_output() if on_terminal else err

    def feed_with_a_pause(self, process, head, tail):
        """Writes head into the named pipe once hex2ver has opened it, then, after PAUSE, tail."""
        deadline = time.monotonic() + 120
        while True:
            try:
                fd = os.open(self.path("in.hex"), os.O_WRONLY | os.O_NONBLOCK)
                break
            except OSError as error:
                if error.errno != errno.ENXIO:  # ENXIO: no reader yet
                    raise
            self.assertIsNone(process.poll(), "hex2ver ended without opening its input")
            self.assertLess(time.monotonic(), deadline, "hex2ver never opened its input")
            time.sleep(0.01)
        os.set_blocking(fd, True)
        with open(fd, "wb") as pipe:
            pipe.write(head)
            pipe.flush()
            time.sleep(PAUSE)
            pipe.write(tail)

    def test_lasting_run_on_a_terminal_shows_the_bytes_written_and_clears_the_line(self):
        code, out, terminal = self.convert(lasting=True, on_terminal=True)
        self.assertEqual((code, out), (0, b""))
        self.assertEqual(self.read("in.ver"), WORD_IMAGE)
        self.assertNotIn(b"\n", terminal)
        pieces, last = terminal_text(terminal)
        counts = []
        for piece in pieces:
            match = PROGRESS.fullmatch(piece)
            self.assertTrue(match, pieces)
            self.assertEqual(int(match.group(2)), TOTAL)
            counts.append(int(match.group(1)))
        self.assertTrue(counts, terminal)
        self.assertEqual(counts, sorted(set(counts)))
        self.assertEqual(counts[-1], TOTAL)
        self.assertTrue(all(count % BLOCK == 0 for count in counts[:-1]), counts)
        self.assertEqual(last, "")

    def test_nothing_is_shown_elsewhere(self):
        cases = [
            # (lasting, on_terminal, flash_size, word image)
            (True, False, FLASH_SIZE, WORD_IMAGE),  # a script's or a pipe's standard error
            (False, True, 8, SMALL_VER),  # a run done well within the second
            (False, False, 8, SMALL_VER),
        ]
        for lasting, on_terminal, flash_size, word_image in cases:
            with self.subTest(lasting=lasting, on_terminal=on_terminal):
                self.assertEqual(self.convert(lasting, on_terminal, flash_size), (0, b"", b""))
                self.assertEqual(self.read("in.ver"), word_image)
                os.remove(self.path("in.hex"))
                os.remove(self.path("in.ver"))

    @POSIX_ONLY
    def test_line_is_cleared_when_writing_fails(self):
        code, out, terminal = self.convert(lasting=True, on_terminal=True, fail_after=2 * BLOCK + 100)
        self.assertEqual((code, out), (1, write_failed("in.ver")))
        pieces, last = terminal_text(terminal)
        self.assertEqual([PROGRESS.fullmatch(piece).group(1) for piece in pieces], [str(BLOCK), str(2 * BLOCK)])
        self.assertEqual(last, "")
        self.assert_files(["in.hex"])


if __name__ == "__main__":
    unittest.main()
