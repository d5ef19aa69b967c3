# Cross-compiling for 64-bit ARM Linux, Debian's arm64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(LINUX_TRIPLET aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)
# The architecture Debian names it by, for the package.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
