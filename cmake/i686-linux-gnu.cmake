# Cross-compiling for 32-bit x86 Linux, Debian's i386. A 64-bit x86 kernel with IA32 emulation starts such
# programs itself; elsewhere scripts/binfmt.sh registers qemu for them.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(LINUX_TRIPLET i686-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
