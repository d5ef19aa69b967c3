"""How the programs under test run on this machine, found out rather than told: under qemu's user-mode emulation
where binfmt_misc hands the programs of their processor to qemu (scripts/binfmt.sh registers it for the processors
the kernel cannot run itself), natively otherwise. qemu differs from a real machine in ways some tests meet: a data
size limit makes it loop for ever on a large allocation, it runs the vfork of posix_spawn as a fork (so a failed exec
cannot be reported), it keeps real-time signals of its own, and a 32-bit Wine under it delivers Ctrl+C unreliably and
never shows its open-file dialog (Wine 8, qemu 7.2)."""
import struct

# The entries scripts/binfmt.sh registers, by the machine an ELF header names.
QEMU_ENTRIES = {3: "qemu-i386", 40: "qemu-arm", 183: "qemu-aarch64"}


def elf_header(path):
    """The address bits and the machine number of the ELF program at path; None for any other file."""
    with open(path, "rb") as f:
        header = f.read(20)
    if len(header) < 20 or header[:4] != b"\x7fELF":
        return None
    byte_order = "<" if header[5] == 1 else ">"
    return 64 if header[4] == 2 else 32, struct.unpack(byte_order + "H", header[18:20])[0]


def under_qemu(path):
    """Whether the kernel starts the program at path through qemu."""
    header = elf_header(path)
    entry = QEMU_ENTRIES.get(header[1]) if header else None
    if not entry:
        return False
    try:
        with open("/proc/sys/fs/binfmt_misc/" + entry) as f:
            return f.readline().strip() == "enabled"
    except OSError:
        return False


def address_bits(path):
    """The address bits of the ELF program at path."""
    return elf_header(path)[0]
