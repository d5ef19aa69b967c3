# The Debian cross compilers of LINUX_TRIPLET (packages g++-LINUX_TRIPLET); libraries and headers from its own root
# only. The programs run here through qemu's user-mode emulation where the kernel cannot run them itself
# (scripts/binfmt.sh), with QEMU_LD_PREFIX=/usr/LINUX_TRIPLET for their libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${LINUX_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${LINUX_TRIPLET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${LINUX_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
