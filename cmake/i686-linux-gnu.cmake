# Cross-compiling for 32-bit x86 Linux, Debian's i386 (this kernel starts such programs only through qemu).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(LINUX_TRIPLET i686-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
