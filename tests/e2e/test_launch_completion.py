"""The bash completion of launch (LAUNCH_COMPLETION names its script): the first word is a command, the words after
it are completed by that command's own completion, through bash-completion's _command_offset (BASH_COMPLETION names
bash-completion's main script); without bash-completion, by file names. hex2ver's completion (HEX2VER_COMPLETION)
is the command's own one taken over. Names are quoted as launch splits its command line (double quotes; a backslash
is no escape to it), and a line so completed is run with the launch that LAUNCH names."""
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from needs import needs

SCRIPT = os.environ["LAUNCH_COMPLETION"]
HEX2VER_SCRIPT = os.environ["HEX2VER_COMPLETION"]
LAUNCH = os.environ["LAUNCH"]
BASH_COMPLETION = os.environ.get("BASH_COMPLETION", "")


class LaunchCompletionCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="launch-completion-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        for name in ["fw.hex", "BOOT.HEX", "notes.txt", "sub/inner.hex", "old fw.hex", "my dir/record"]:
            os.makedirs(os.path.dirname(os.path.join(self.dir, name)), exist_ok=True)
            open(os.path.join(self.dir, name), "w").close()
        os.chmod(os.path.join(self.dir, "my dir/record"), 0o755)
        # Commands of the test's own, first on PATH, under a prefix no other command has.
        self.bin = tempfile.mkdtemp(prefix="launch-completion-bin-")
        self.addCleanup(shutil.rmtree, self.bin, True)
        for name in ["fwtool-a", "fwtool-b"]:
            with open(os.path.join(self.bin, name), "w") as f:
                f.write("#!/bin/sh\n")
            os.chmod(os.path.join(self.bin, name), 0o755)

    def complete(self, *words, helpers=True):
        """What the completion offers for the command line launch WORDS..., the last word the one completed, with
        bash-completion loaded first when helpers is true."""
        script = ('[ -z "$BASH_COMPLETION" ] || source "$BASH_COMPLETION"; source "$0"; source "$1"; shift; '
                  'COMP_WORDS=(launch "$@"); COMP_CWORD=$#; COMP_LINE="${COMP_WORDS[*]}"; COMP_POINT=${#COMP_LINE}; '
                  '_launch; printf "%s\\n" "${COMPREPLY[@]}"')
        env = dict(os.environ, PATH=self.bin + os.pathsep + os.environ.get("PATH", ""),
                   BASH_COMPLETION=BASH_COMPLETION if helpers else "")
        done = subprocess.run(["bash", "-c", script, SCRIPT, HEX2VER_SCRIPT] + list(words), cwd=self.dir, env=env,
                              capture_output=True, text=True, check=True)
        return sorted(set(line for line in done.stdout.split("\n") if line))


class QuotingChecks:
    """Mixed into a test case: names that hold a blank, completed and then run."""

    HELPERS = True

    def test_name_with_a_blank_is_quoted_as_launch_splits(self):
        cases = [
            (["./my"], ["'\"./my dir/\"'"]),
            (["./my\\ d"], ["'\"./my dir/\"'"]),
            (["'\"./my dir/\"'re"], ["'\"./my dir/record\"'"]),
            (["fwtool-a", "ol"], ["'\"old fw.hex\"'"]),
            (["fwtool-a", "'\"old"], ["'\"old fw.hex\"'"]),
            (["fwtool-a", "fw"], ["fw.hex"]),
            # launch's own options, in the first word only.
            (["--"], ["--help", "--version"]),
            (["--v"], ["--version"]),
        ]
        for words, offered in cases:
            with self.subTest(words=words):
                self.assertEqual(self.complete(*words, helpers=self.HELPERS), offered)

    def test_completed_line_starts_the_program_with_its_argument(self):
        """The line as completed, run by bash: launch starts "my dir/record" with the one argument "old fw.hex"."""
        record = os.path.join(self.dir, "my dir/record")
        with open(record, "w") as f:
            f.write('#!/bin/sh\nprintf "%s\\n" "$@" > "$(dirname "$0")/arguments"\n')
        os.chmod(record, 0o755)
        [program] = self.complete("'\"./my dir/\"'r", helpers=self.HELPERS)
        [argument] = self.complete(program, "old", helpers=self.HELPERS)
        subprocess.run(["bash", "-c", '"$0" %s %s' % (program, argument), LAUNCH], cwd=self.dir, check=True,
                       capture_output=True, timeout=60)
        arguments = os.path.join(self.dir, "my dir/arguments")
        deadline = time.monotonic() + 60
        while not os.path.exists(arguments) and time.monotonic() < deadline:
            time.sleep(0.05)
        with open(arguments) as f:
            self.assertEqual(f.read(), "old fw.hex\n")


@needs(os.path.isfile(BASH_COMPLETION), "bash-completion's helpers (Debian package bash-completion)")
class WithBashCompletionTest(QuotingChecks, LaunchCompletionCase):
    def test_command_then_its_own_completion(self):
        cases = [
            (["fwtool-"], ["fwtool-a", "fwtool-b"]),
            (["fwtool-b"], ["fwtool-b"]),
            # hex2ver's own completion: the directories and the .hex files, then nothing after the file.
            (["hex2ver", ""], ["'\"my dir/\"'", "'\"old fw.hex\"'", "BOOT.HEX", "fw.hex", "sub/"]),
            (["hex2ver", "f"], ["fw.hex"]),
            (["hex2ver", "fw.hex", ""], []),
            (["launch", "hex2ver", "s"], ["sub/"]),
            # A command without a completion of its own: its arguments are file names.
            (["fwtool-a", "n"], ["notes.txt"]),
        ]
        for words, offered in cases:
            with self.subTest(words=words):
                self.assertEqual(self.complete(*words), offered)


class WithoutBashCompletionTest(QuotingChecks, LaunchCompletionCase):
    HELPERS = False

    def test_command_then_file_names(self):
        cases = [
            (["fwtool-"], ["fwtool-a", "fwtool-b"]),
            (["hex2ver", ""], ["'\"my dir/\"'", "'\"old fw.hex\"'", "BOOT.HEX", "fw.hex", "notes.txt", "sub/"]),
            (["fwtool-a", "fw.hex", "s"], ["sub/"]),
        ]
        for words, offered in cases:
            with self.subTest(words=words):
                self.assertEqual(self.complete(*words, helpers=False), offered)

    def test_completion_is_registered_for_launch(self):
        done = subprocess.run(["bash", "-c", 'source "$0"; complete -p launch', SCRIPT], capture_output=True,
                              text=True, check=True)
        self.assertEqual(done.stdout.strip(), "complete -F _launch launch")


if __name__ == "__main__":
    unittest.main()
