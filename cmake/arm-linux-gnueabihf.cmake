# Cross-compiling for 32-bit ARM Linux with hardware floating point, Debian's armhf: Raspberry Pi OS and the like.
# The code is built for Debian's baseline (ARMv7, no NEON), so the loader's vectors are lowered to plain code.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(LINUX_TRIPLET arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
