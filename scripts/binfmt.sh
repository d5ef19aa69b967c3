#!/usr/bin/env bash
# Lets this kernel start 64-bit ARM programs (the aarch64 build), 32-bit ARM ones (the armhf build) and, where it
# cannot start them itself, 32-bit x86 ones (the 32-bit Wine, the i386 build) through qemu's user-mode emulation,
# registered with binfmt_misc (Debian package qemu-user-static; as root). The F flag opens the emulator now, so that
# it serves in any mount namespace. Says which way i386 programs start.
set -euo pipefail
binfmt=/proc/sys/fs/binfmt_misc
mountpoint -q "$binfmt" || mount -t binfmt_misc binfmt_misc "$binfmt"
# register NAME MAGIC MASK: the ELF header fields that name the machine, and which of their bits count.
register() {
  if [ -e "$binfmt/qemu-$1" ]; then
    echo 1 >"$binfmt/qemu-$1"
  else
    printf '%s' ":qemu-$1:M::$2:$3:/usr/bin/qemu-$1-static:F" >"$binfmt/register"
  fi
}
register aarch64 '\x7fELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xb7\x00' \
  '\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
register arm '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x28\x00' \
  '\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'

# A 64-bit kernel with IA32 emulation starts i386 programs itself, many times faster than qemu: tried with the i386
# dynamic loader of the cross compiler, qemu's entry switched off meanwhile.
[ -e "$binfmt/qemu-i386" ] && echo 0 >"$binfmt/qemu-i386"
if /usr/i686-linux-gnu/lib/ld-linux.so.2 --version >/dev/null 2>&1; then
  echo "i386 programs: started by the kernel"
else
  register i386 '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00' \
    '\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
  echo "i386 programs: started through qemu-i386"
fi
