"""The bash completion of hex2ver (HEX2VER_COMPLETION names its script): the first argument is offered among the
directories and the HEX files (.hex, and SDCC's .ihx), or an option; the rest gets nothing."""
import os
import shutil
import subprocess
import tempfile
import unittest

SCRIPT = os.environ["HEX2VER_COMPLETION"]


class CompletionTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="hex2ver-completion-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        for name in ["fw.hex", "BOOT.HEX", "old fw.hex", "notes.txt", "fw.ver", "sub/inner.hex", "blink.ihx", "A.IHX",
                     "fw.ihx.bak"]:
            os.makedirs(os.path.dirname(os.path.join(self.dir, name)), exist_ok=True)
            open(os.path.join(self.dir, name), "w").close()
        os.mkdir(os.path.join(self.dir, "images.hex"))

    def complete(self, *words):
        """What the completion offers for the command line hex2ver WORDS..., the last word the one completed."""
        script = 'source "$0"; COMP_WORDS=(hex2ver "$@"); COMP_CWORD=$#; _hex2ver; printf "%s\\n" "${COMPREPLY[@]}"'
        done = subprocess.run(["bash", "-c", script, SCRIPT] + list(words), cwd=self.dir, capture_output=True,
                              text=True, check=True)
        return sorted(line for line in done.stdout.split("\n") if line)

    def test_first_argument_is_a_hex_file_or_a_directory(self):
        cases = [("", ["A.IHX", "BOOT.HEX", "blink.ihx", "fw.hex", "images.hex", "old fw.hex", "sub"]),
                 ("f", ["fw.hex"]), ("b", ["blink.ihx"]), ("s", ["sub"]), ("sub/", ["sub/inner.hex"]), ("x", [])]
        for typed, offered in cases:
            with self.subTest(typed=typed):
                self.assertEqual(self.complete(typed), offered)

    def test_options_in_the_first_argument(self):
        for typed, offered in [("-", ["--help", "--version"]), ("--h", ["--help"]), ("--x", [])]:
            with self.subTest(typed=typed):
                self.assertEqual(self.complete(typed), offered)

    def test_nothing_is_offered_after_the_file(self):
        for words in [("fw.hex", ""), ("fw.hex", "8"), ("fw.hex", "8192", "")]:
            with self.subTest(words=words):
                self.assertEqual(self.complete(*words), [])

    def test_completion_is_registered_for_hex2ver(self):
        done = subprocess.run(["bash", "-c", 'source "$0"; complete -p hex2ver', SCRIPT], capture_output=True,
                              text=True, check=True)
        self.assertEqual(done.stdout.strip(), "complete -F _hex2ver hex2ver")


if __name__ == "__main__":
    unittest.main()
