"""A pseudo-terminal for a program under test, standing in for the operator's terminal (under Wine, the console
that Wine draws on it)."""
import os
import pty
import re
import subprocess
import threading
import tty

# The control sequences a console under Wine draws with besides the text: the cursor hidden and shown, a line
# erased.
CONTROL_SEQUENCE = r"\x1b\[[0-9;?]*[A-Za-z]"


def start_on_terminal(command, stream, **popen_arguments):
    """Starts command with its standard output or error (stream: "stdout" or "stderr") on a new pseudo-terminal,
    in raw mode so that what it writes arrives as it is, the other streams as popen_arguments say. Returns the
    process and a function that waits for it to end and returns everything that reached the terminal."""
    master, slave = pty.openpty()
    tty.setraw(slave)
    process = subprocess.Popen(command, **{stream: slave}, **popen_arguments)
    os.close(slave)
    chunks = []

    def read():
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # EIO: every writer has closed the terminal
                break
            if not chunk:
                break
            chunks.append(chunk)
    reader = threading.Thread(target=read, daemon=True)
    reader.start()

    def terminal_output():
        reader.join(120)
        if reader.is_alive():
            raise AssertionError("the terminal was not closed")
        os.close(master)
        return b"".join(chunks)
    return process, terminal_output


def shown_text(output):
    """What reached a terminal as text: decoded from UTF-8 (a Linux program's, and the code page Wine draws a
    console in), without control sequences, lines ending in a line feed."""
    return re.sub(CONTROL_SEQUENCE, "", output.decode("utf-8")).replace("\r\n", "\n")
