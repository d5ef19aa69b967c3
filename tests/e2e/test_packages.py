"""Tests of the packages: each .deb is checked by lintian, unpacked into a scratch root and its programs run there;
each Linux archive of static programs is unpacked into an otherwise empty root and its programs run there; the
Windows zip's listing and files are checked.

HEX2VER_DEB_DIRS names the directories, separated by colons, that cpack wrote .debs to (one each: amd64, arm64,
...), HEX2VER_TGZ_DIRS likewise those of the Linux archives, HEX2VER_ZIP_DIR the one of the Windows zip
(scripts/test.sh makes them); the file names follow from the project's version, which is read here, from the top
CMakeLists.txt. .debs that are not named are not tested; a Linux archive that is not found is missing (needs.py).
The programs of a foreign architecture run where the kernel can start them (qemu's user-mode emulation registered
with binfmt_misc), those of a .deb with the libraries of that architecture installed (dpkg --add-architecture).
"""
import glob
import gzip
import os
import re
import shutil
import struct
import subprocess
import tarfile
import tempfile
import time
import unittest
import zipfile

from needs import missing, needs
from project import ROOT, VERSION

DEB_DIRS = [directory for directory in os.environ.get("HEX2VER_DEB_DIRS", "").split(":") if directory]
TGZ_DIRS = [directory for directory in os.environ.get("HEX2VER_TGZ_DIRS", "").split(":") if directory]
ZIP_DIR = os.environ.get("HEX2VER_ZIP_DIR")

ZIP = os.path.join(ZIP_DIR, "hex2ver-tools-%s-win32.zip" % VERSION) if ZIP_DIR else None


# The ELF header's e_machine of each Debian architecture the packages are made for.
ELF_MACHINES = {"amd64": 62, "arm64": 183, "armhf": 40, "i386": 3}


def read(*path):
    with open(os.path.join(ROOT, *path), "rb") as f:
        return f.read()


def example(name):
    return read("examples", name)


def program_texts(windows=False):
    """The Russian texts hex2ver shows, as hex2ver/messages.h holds them: the fixed ones whole, the messages around a
    path or a number in their pieces. The question for the path is the Linux terminal's alone, where no file
    dialog can be shown."""
    source = read("hex2ver", "messages.h").decode()
    if windows:
        source = re.sub(r".*kPathQuestion.*", "", source)
    literals = re.findall(r'"((?:[^"\\]|\\.)*)"', source)
    texts = [literal.replace('\\"', '"').replace("\\n", "").strip() for literal in literals]
    return [text for text in texts if re.search("[а-яА-Я]", text)]


def words(text):
    """text with every run of white space one blank, as a manual page may break and fill its lines."""
    return " ".join(text.split())


class DebianPackageCase(unittest.TestCase):
    """The tests of one .deb, DEB; a class of them is made below for each one found."""

    DEB = None

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="deb-root-")
        self.addCleanup(shutil.rmtree, self.root, True)
        subprocess.run(["dpkg-deb", "-x", self.DEB, self.root], check=True)

    def field(self, name):
        done = subprocess.run(["dpkg-deb", "-f", self.DEB, name], check=True, capture_output=True, text=True)
        return done.stdout.strip()

    def doc(self, name):
        with open(os.path.join(self.root, "usr/share/doc/hex2ver-tools", name), "rb") as f:
            return f.read()

    @needs(shutil.which("lintian"), "lintian (Debian package lintian)")
    def test_lintian_finds_no_error_and_no_warning(self):
        done = subprocess.run(["lintian", "--fail-on", "error,warning", self.DEB], capture_output=True, text=True)
        tags = [line for line in done.stdout.splitlines() if re.match(r"[EW]: ", line)]
        self.assertEqual((done.returncode, tags), (0, []), done.stdout + done.stderr)

    def test_control_fields(self):
        self.assertEqual(self.field("Package"), "hex2ver-tools")
        self.assertEqual(self.field("Version"), VERSION)
        self.assertIn("zenity", self.field("Suggests"))
        self.assertTrue(self.field("Description").startswith("Intel HEX"))
        # Found by dpkg-shlibdeps in the programs, which need the C library alone: the C++ runtime is linked in.
        depends = [entry.split()[0] for entry in self.field("Depends").split(", ")]
        self.assertEqual(depends, ["libc6"])

    def test_contents_are_the_programs_their_manual_pages_and_documents(self):
        files = sorted(os.path.relpath(os.path.join(top, name), self.root)
                       for top, _, names in os.walk(self.root) for name in names)
        self.assertEqual(files, ["usr/bin/hex2ver", "usr/bin/launch", "usr/share/bash-completion/completions/hex2ver",
                                 "usr/share/bash-completion/completions/launch",
                                 "usr/share/doc/hex2ver-tools/changelog.gz", "usr/share/doc/hex2ver-tools/copyright",
                                 "usr/share/man/man1/hex2ver.1.gz", "usr/share/man/man1/launch.1.gz",
                                 "usr/share/man/ru/man1/hex2ver.1.gz", "usr/share/man/ru/man1/launch.1.gz"])
        for program in ["hex2ver", "launch"]:
            self.assertEqual(os.stat(os.path.join(self.root, "usr/bin", program)).st_mode & 0o777, 0o755)

    def test_bash_completions_are_the_projects(self):
        for program in ["hex2ver", "launch"]:
            with self.subTest(program=program):
                with open(os.path.join(self.root, "usr/share/bash-completion/completions", program), "rb") as f:
                    self.assertEqual(f.read(), read(program, program + ".bash"))

    def test_programs_are_built_for_the_package_architecture(self):
        machine = ELF_MACHINES[self.field("Architecture")]
        for program in ["hex2ver", "launch"]:
            with self.subTest(program=program):
                with open(os.path.join(self.root, "usr/bin", program), "rb") as f:
                    header = f.read(20)
                self.assertEqual(header[:4], b"\x7fELF")
                self.assertEqual(struct.unpack_from("<H", header, 18)[0], machine)

    def test_copyright_file_carries_the_licence(self):
        copyright_file = self.doc("copyright").decode()
        self.assertTrue(copyright_file.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        self.assertIn("\nLicense: Expat\n", copyright_file)
        # The licence's text, as the file's continuation lines give it back.
        licence = read("LICENSE").decode()
        notice = licence[licence.index("Permission is hereby granted"):].strip()
        body = copyright_file[copyright_file.index("License: Expat\n") + len("License: Expat\n"):]
        given = "\n".join("" if line == " ." else line[1:] for line in body.rstrip("\n").split("\n"))
        self.assertEqual(given, notice)
        holder = re.search(r"Copyright \(c\) (.*)", licence).group(1)
        self.assertIn("\nCopyright: %s\n" % holder, copyright_file)

    def test_changelog_names_this_version_first(self):
        changelog = gzip.decompress(self.doc("changelog.gz")).decode()
        self.assertTrue(changelog.startswith("hex2ver-tools (%s) " % VERSION), changelog.splitlines()[0])

    def test_installed_hex2ver_converts_the_example(self):
        work = tempfile.mkdtemp(prefix="deb-example-")
        self.addCleanup(shutil.rmtree, work, True)
        shutil.copy(os.path.join(ROOT, "examples", "blink.hex"), work)
        done = subprocess.run([os.path.join(self.root, "usr/bin/hex2ver"), "blink.hex", "64"], cwd=work,
                              capture_output=True, timeout=60)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
        with open(os.path.join(work, "blink.ver"), "rb") as f:
            self.assertEqual(f.read(), example("blink.ver"))

    def test_installed_launch_starts_a_program(self):
        marker = os.path.join(self.root, "started")
        done = subprocess.run([os.path.join(self.root, "usr/bin/launch"), "touch", marker], capture_output=True,
                              timeout=60)
        self.assertEqual((done.returncode, done.stdout), (0, b"touch " + marker.encode() + b"\n"))
        for _ in range(100):
            if os.path.exists(marker):
                break
            time.sleep(0.05)
        self.assertTrue(os.path.exists(marker))

    PAGES = ["man1/hex2ver.1.gz", "man1/launch.1.gz", "ru/man1/hex2ver.1.gz", "ru/man1/launch.1.gz"]

    def render(self, page):
        """The text of an installed manual page as man shows it on a UTF-8 terminal, and groff's warnings."""
        with gzip.open(os.path.join(self.root, "usr/share/man", page)) as f:
            source = f.read()
        done = subprocess.run(["groff", "-k", "-Tutf8", "-ww", "-man", "-P", "-cbou"], input=source,
                              capture_output=True)
        self.assertEqual(done.returncode, 0)
        return done.stdout.decode(), done.stderr

    @needs(shutil.which("groff"), "groff (Debian package groff-base)")
    def test_installed_manual_pages_render_without_warnings(self):
        for page in self.PAGES:
            with self.subTest(page=page):
                self.assertEqual(self.render(page)[1], b"")

    @needs(shutil.which("groff"), "groff (Debian package groff-base)")
    def test_hex2ver_pages_show_its_texts_as_it_prints_them(self):
        for page in ["man1/hex2ver.1.gz", "ru/man1/hex2ver.1.gz"]:
            shown = words(self.render(page)[0])
            for text in program_texts():
                with self.subTest(page=page, text=text):
                    self.assertIn(words(text), shown)

    @needs(shutil.which("man"), "man (Debian package man-db)")
    def test_man_shows_the_russian_page_in_a_russian_locale(self):
        for language, directory in [("ru_RU.UTF-8", "usr/share/man/ru/man1"), ("C.UTF-8", "usr/share/man/man1")]:
            for program in ["hex2ver", "launch"]:
                with self.subTest(language=language, program=program):
                    env = dict(os.environ, MANPATH=os.path.join(self.root, "usr/share/man"), LANG=language,
                               LC_ALL=language, LANGUAGE="")
                    done = subprocess.run(["man", "-w", program], env=env, capture_output=True, text=True)
                    self.assertEqual(done.stdout.strip(), os.path.join(self.root, directory, program + ".1.gz"),
                                     done.stderr)


def debs_in(directory):
    return glob.glob(os.path.join(directory, "hex2ver-tools_%s_*.deb" % VERSION))


for deb in [path for directory in DEB_DIRS for path in debs_in(directory)]:
    architecture = re.match(r"hex2ver-tools_.*_(.*)\.deb$", os.path.basename(deb)).group(1)
    name = "DebianPackage_%s_Test" % architecture
    globals()[name] = type(name, (DebianPackageCase,), {"DEB": deb})
del DebianPackageCase


class PackagesMadeTest(unittest.TestCase):
    def test_every_directory_named_holds_a_package_of_this_version(self):
        for directory in DEB_DIRS:
            with self.subTest(directory=directory):
                self.assertTrue(debs_in(directory), "no .deb of version %s in %s" % (VERSION, directory))


# The Linux archives: the processor in each one's name, the ELF header's class (1: 32-bit, 2: 64-bit) and e_machine
# of its programs, and the binfmt_misc entry through which this kernel starts them (scripts/binfmt.sh), where it
# cannot itself. i386 programs a 64-bit x86 kernel may start itself, or through qemu-i386 where that is registered.
LINUX_ARCHIVES = [("x86_64", 2, 62, None), ("aarch64", 2, 183, "qemu-aarch64"), ("armhf", 1, 40, "qemu-arm"),
                  ("i386", 1, 3, None)]

# Each entry of a Linux archive below its top folder, a folder's name ending in a slash, and its mode.
ARCHIVE_ENTRIES = [
    ("/", 0o755), ("LICENSE", 0o644), ("bin/", 0o755), ("bin/hex2ver", 0o755), ("bin/launch", 0o755),
    ("share/", 0o755), ("share/bash-completion/", 0o755), ("share/bash-completion/completions/", 0o755),
    ("share/bash-completion/completions/hex2ver", 0o644), ("share/bash-completion/completions/launch", 0o644),
    ("share/man/", 0o755), ("share/man/man1/", 0o755),
    ("share/man/man1/hex2ver.1.gz", 0o644), ("share/man/man1/launch.1.gz", 0o644), ("share/man/ru/", 0o755),
    ("share/man/ru/man1/", 0o755), ("share/man/ru/man1/hex2ver.1.gz", 0o644),
    ("share/man/ru/man1/launch.1.gz", 0o644),
]

# The files of a Linux archive that are the project's own, and the source each is (a manual page compressed).
ARCHIVE_SOURCES = [("LICENSE", "LICENSE"), ("share/bash-completion/completions/hex2ver", "hex2ver/hex2ver.bash"),
                   ("share/bash-completion/completions/launch", "launch/launch.bash"),
                   ("share/man/man1/hex2ver.1.gz", "hex2ver/hex2ver.1"),
                   ("share/man/man1/launch.1.gz", "launch/launch.1"),
                   ("share/man/ru/man1/hex2ver.1.gz", "hex2ver/hex2ver.ru.1"),
                   ("share/man/ru/man1/launch.1.gz", "launch/launch.ru.1")]

PT_INTERP = 3


def archive_top(processor):
    return "hex2ver-tools-%s-linux-%s" % (VERSION, processor)


def linux_archive(processor):
    """The path of processor's archive; missing where no directory named holds it."""
    name = archive_top(processor) + ".tar.gz"
    for directory in TGZ_DIRS:
        if os.path.exists(os.path.join(directory, name)):
            return os.path.join(directory, name)
    missing("the Linux archive %s (in a directory HEX2VER_TGZ_DIRS names)" % name)


def package_epoch():
    """The latest time of the packages' entries: SOURCE_DATE_EPOCH, which cpack's configuration sets where the caller
    does not, to the date of the last commit (an earlier one where the packages were made before it)."""
    if "SOURCE_DATE_EPOCH" in os.environ:
        return int(os.environ["SOURCE_DATE_EPOCH"])
    done = subprocess.run(["git", "-C", ROOT, "log", "-1", "--format=%ct"], check=True, capture_output=True, text=True)
    return int(done.stdout)


def registered_to_serve_in_any_root(emulator):
    """Whether the binfmt_misc entry of emulator is enabled and has the F flag, which opens the emulator when it is
    registered, so that it serves inside a root without it."""
    try:
        with open(os.path.join("/proc/sys/fs/binfmt_misc", emulator)) as f:
            entry = f.read()
    except FileNotFoundError:
        return False
    return entry.startswith("enabled\n") and re.search(r"^flags: \w*F", entry, re.M) is not None


def segment_types(elf):
    """The types of an ELF program's segments, from its program header table."""
    if elf[4] == 2:
        table, = struct.unpack_from("<Q", elf, 32)
        size, count = struct.unpack_from("<HH", elf, 54)
    else:
        table, = struct.unpack_from("<I", elf, 28)
        size, count = struct.unpack_from("<HH", elf, 42)
    return [struct.unpack_from("<I", elf, table + size * index)[0] for index in range(count)]


class LinuxArchiveTest(unittest.TestCase):
    """The archives of the static Linux programs, each in a subtest of its own."""

    def unpack(self, archive):
        """Unpacks archive with tar, as a user does, into a new folder, which it gives."""
        root = tempfile.mkdtemp(prefix="tgz-root-")
        self.addCleanup(shutil.rmtree, root, True)
        subprocess.run(["tar", "-xzf", archive, "-C", root], check=True)
        return root

    def test_listing_is_the_same_for_every_builder(self):
        latest = package_epoch()
        for processor, _, _, _ in LINUX_ARCHIVES:
            with self.subTest(processor=processor):
                archive = linux_archive(processor)
                with open(archive, "rb") as f:
                    header = f.read(10)
                # gzip -n: no file name (flag bits), and a time of 0.
                self.assertEqual((header[:3], header[3], header[4:8]), (b"\x1f\x8b\x08", 0, b"\0\0\0\0"))
                top = archive_top(processor)
                with tarfile.open(archive) as tar:
                    listing = [(member.name, member.type, member.mode, member.uid, member.gid, member.uname,
                                member.gname, member.mtime) for member in tar.getmembers()]
                # One time for every entry, not the builder's clock, which is past the commit's time.
                epoch = listing[0][-1]
                self.assertLessEqual(epoch, latest)
                # In name order, which the builder's file system would not give; no path outside the top folder.
                expected = sorted(((top + "/" + name).rstrip("/"),
                                   tarfile.DIRTYPE if name.endswith("/") else tarfile.REGTYPE,
                                   mode, 0, 0, "root", "root", epoch) for name, mode in ARCHIVE_ENTRIES)
                self.assertEqual(listing, expected)

    def test_files_are_the_projects_pages_completion_and_licence(self):
        for processor, _, _, _ in LINUX_ARCHIVES:
            with self.subTest(processor=processor):
                top = archive_top(processor)
                with tarfile.open(linux_archive(processor)) as tar:
                    for name, source in ARCHIVE_SOURCES:
                        data = tar.extractfile(top + "/" + name).read()
                        if name.endswith(".gz"):
                            data = gzip.decompress(data)
                        self.assertEqual(data, read(source), name)

    def test_programs_are_static_programs_of_the_processor(self):
        for processor, elf_class, machine, _ in LINUX_ARCHIVES:
            with self.subTest(processor=processor):
                top = archive_top(processor)
                with tarfile.open(linux_archive(processor)) as tar:
                    for program in ["hex2ver", "launch"]:
                        elf = tar.extractfile(top + "/bin/" + program).read()
                        self.assertEqual((elf[:4], elf[4], elf[5], struct.unpack_from("<H", elf, 18)[0]),
                                         (b"\x7fELF", elf_class, 1, machine), program)
                        # No program interpreter: no dynamic loader, and so no library, for the system to find.
                        self.assertNotIn(PT_INTERP, segment_types(elf), program)

    @needs(os.geteuid() == 0, "root, to run the programs in a root of their own")
    def test_programs_run_in_an_otherwise_empty_root(self):
        for processor, _, _, emulator in LINUX_ARCHIVES:
            with self.subTest(processor=processor):
                archive = linux_archive(processor)
                if emulator and not registered_to_serve_in_any_root(emulator):
                    missing("%s registered with binfmt_misc with the F flag (scripts/binfmt.sh)" % emulator)
                root = self.unpack(archive)
                work = os.path.join(root, "work")
                os.mkdir(work)
                os.mkdir(os.path.join(root, "proc"))
                for name in ["blink.hex", "launched.hex"]:
                    shutil.copy(os.path.join(ROOT, "examples", "blink.hex"), os.path.join(work, name))
                # The archive's folder, the work folder and /proc alone: no loader, no library, no /usr.
                bin_dir = "/%s/bin/" % archive_top(processor)
                in_root = ["unshare", "--mount", "--root", root, "--wd", "/work", "--mount-proc"]

                done = subprocess.run(in_root + [bin_dir + "hex2ver", "blink.hex", "64"], capture_output=True,
                                      timeout=60)
                self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
                with open(os.path.join(work, "blink.ver"), "rb") as f:
                    self.assertEqual(f.read(), example("blink.ver"))

                # launch starts hex2ver and returns; the word image appears once hex2ver has written it whole.
                command = [bin_dir + "hex2ver", "/work/launched.hex", "64"]
                done = subprocess.run(in_root + [bin_dir + "launch"] + command, capture_output=True, timeout=60)
                self.assertEqual((done.returncode, done.stdout, done.stderr),
                                 (0, " ".join(command).encode() + b"\n", b""))
                launched = os.path.join(work, "launched.ver")
                deadline = time.monotonic() + 30
                while not os.path.exists(launched) and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertTrue(os.path.exists(launched), "the program launch started left no word image")
                with open(launched, "rb") as f:
                    self.assertEqual(f.read(), example("blink.ver"))

    @needs(shutil.which("man"), "man (Debian package man-db)")
    def test_man_finds_the_pages_through_path(self):
        for processor, _, _, _ in LINUX_ARCHIVES:
            with self.subTest(processor=processor):
                top = os.path.join(self.unpack(linux_archive(processor)), archive_top(processor))
                for language, directory in [("ru_RU.UTF-8", "share/man/ru/man1"), ("C.UTF-8", "share/man/man1")]:
                    for program in ["hex2ver", "launch"]:
                        env = dict(os.environ, PATH=os.path.join(top, "bin") + ":/usr/bin:/bin", LANG=language,
                                   LC_ALL=language, LANGUAGE="")
                        env.pop("MANPATH", None)
                        done = subprocess.run(["man", "-w", program], env=env, capture_output=True, text=True)
                        self.assertEqual(done.stdout.strip(), os.path.join(top, directory, program + ".1.gz"),
                                         done.stderr)


@needs(ZIP, "the Windows zip archive (HEX2VER_ZIP_DIR)")
class WindowsArchiveTest(unittest.TestCase):
    def setUp(self):
        self.archive = zipfile.ZipFile(ZIP)
        self.addCleanup(self.archive.close)
        self.top = "hex2ver-tools-%s-win32/" % VERSION

    def test_listing(self):
        self.assertEqual(sorted(self.archive.namelist()),
                         [self.top + name
                          for name in ["LICENSE.txt", "USAGE.ru.txt", "USAGE.txt", "hex2ver.exe", "launch.exe"]])

    def test_licence_opens_right_in_notepad(self):
        self.assertEqual(self.archive.read(self.top + "LICENSE.txt"), read("LICENSE").replace(b"\n", b"\r\n"))

    def test_programs_are_32_bit_windows_console_programs(self):
        for program in ["hex2ver.exe", "launch.exe"]:
            with self.subTest(program=program):
                data = self.archive.read(self.top + program)
                self.assertEqual(data[:2], b"MZ")
                pe = struct.unpack_from("<I", data, 0x3C)[0]
                self.assertEqual(data[pe:pe + 4], b"PE\0\0")
                machine = struct.unpack_from("<H", data, pe + 4)[0]
                optional_magic, = struct.unpack_from("<H", data, pe + 24)
                subsystem, = struct.unpack_from("<H", data, pe + 24 + 68)
                self.assertEqual((machine, optional_magic, subsystem), (0x14C, 0x10B, 3))  # i386, PE32, console

    def test_usage_texts_open_right_in_notepad(self):
        for name, lines in [("USAGE.txt", ["hex2ver FILE.hex [FLASH-SIZE]", "launch PROGRAM [ARGUMENT...]"]),
                            ("USAGE.ru.txt", ["hex2ver ФАЙЛ.hex [РАЗМЕР-FLASH]", "launch ПРОГРАММА [АРГУМЕНТ...]"])]:
            with self.subTest(name=name):
                text = self.archive.read(self.top + name)
                self.assertTrue(text.startswith(b"\xef\xbb\xbf"))
                self.assertNotIn(b"\n", text.replace(b"\r\n", b""))
                decoded = text.decode("utf-8-sig")
                self.assertIn(VERSION, decoded)
                for line in lines:
                    self.assertIn(line, decoded)
                shown = words(decoded)
                for program_text in program_texts(windows=True):
                    self.assertIn(words(program_text), shown)


if __name__ == "__main__":
    unittest.main()
