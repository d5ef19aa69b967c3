# Windows programs built here run their tests under Wine: 64-bit ones with wine64, 32-bit ones with the 32-bit wine,
# which a kernel with IA32 emulation starts itself, and any other through qemu's user-mode emulation (registered
# with binfmt_misc by scripts/binfmt.sh). Both builds share one Wine prefix, made with wine64 once the 32-bit Wine
# is installed, so that it holds the 32-bit system as well (syswow64).
#
# The Russian locale (ru_RU.UTF-8, which must be installed for Wine to read UTF-8 arguments) gives Wine the ANSI
# code page 1251 and the OEM code page 866 of a Russian Windows; LC_ALL as well as LANG, so that no LC_ variable of
# the caller's environment overrides it. The Japanese one (ja_JP.UTF-8) gives the double-byte code page 932, the
# English one (en_US.UTF-8) the code pages 1252 and 437 of a Windows that is not Russian.
#
# A build with tests needs all of this: where any of it is missing, configuring fails and says what is missing. A
# build without them (-DBUILD_TESTING=OFF, as for a package) needs none of it.

# missing_for_tests(WHAT...): stops the configuration of a test build for want of WHAT, given in pieces.
function(missing_for_tests)
  string(JOIN "" what ${ARGN})
  message(FATAL_ERROR "The Windows tests run under Wine, and ${what}. Set it up (scripts/test.sh sets all of it "
    "up), or configure with -DBUILD_TESTING=OFF to build without the tests.")
endfunction()

set(WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH "The Wine prefix the tests run in")
find_program(WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
find_program(WINESERVER NAMES wineserver64 wineserver PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
find_program(WINE32 NAMES wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT WINE64 OR NOT WINESERVER)
  missing_for_tests("Wine is missing (Debian package wine64)")
endif()
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(WINE_LOADER ${WINE64})
else()
  if(NOT WINE32)
    missing_for_tests("the 32-bit Wine is missing (Debian package wine32:i386)")
  endif()
  execute_process(COMMAND ${WINE32} --version RESULT_VARIABLE wine32_status OUTPUT_QUIET ERROR_QUIET)
  if(NOT wine32_status EQUAL 0)
    missing_for_tests("the 32-bit Wine does not start (${WINE32}: ${wine32_status}): a kernel that does not start "
      "32-bit programs itself needs qemu-i386 registered with binfmt_misc (scripts/binfmt.sh, Debian package "
      "qemu-user-static)")
  endif()
  set(WINE_LOADER ${WINE32})
endif()
execute_process(COMMAND locale -a OUTPUT_VARIABLE installed_locales ERROR_QUIET)
foreach(locale ru_RU ja_JP en_US)
  if(NOT installed_locales MATCHES "${locale}\\.(utf8|UTF-8)")
    missing_for_tests("the locale ${locale}.UTF-8 is missing, whose code pages Wine takes (Debian package "
      "locales: localedef -i ${locale} -f UTF-8 ${locale}.UTF-8)")
  endif()
endforeach()

# Wine reserves all of a 32-bit process's address space above the 2 GiB a Windows program gets, and under qemu (where
# the kernel cannot start the 32-bit Wine itself) each of its many attempts costs a scan of the emulated space: in a
# space of 2 GiB and 16 MiB a 32-bit Wine process starts in seconds instead of minutes (the prefix's 32-bit half is
# made by such processes too). Nothing else reads QEMU_RESERVED_VA.
set(wine_environment WINEPREFIX=${WINE_PREFIX} WINEDEBUG=-all LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8
  QEMU_RESERVED_VA=0x81000000)
set(CMAKE_CROSSCOMPILING_EMULATOR env ${wine_environment} ${WINE_LOADER})
string(JOIN " " WINDOWS_TEST_EMULATOR ${CMAKE_CROSSCOMPILING_EMULATOR})
# The prefix's own services, started with wine64 whatever the build: a 32-bit start is slow.
string(JOIN " " WINDOWS_TEST_SERVICES env ${wine_environment} ${WINE64})
set(WINDOWS_TEST_WINESERVER "env WINEPREFIX=${WINE_PREFIX} ${WINESERVER}")

# Making the prefix takes minutes: once here, rather than in whichever test runs first. A prefix made before the
# 32-bit Wine was installed lacks the 32-bit system, which an update adds.
set(prefix_system ${WINE_PREFIX}/drive_c/windows/system32/kernel32.dll)
set(prefix_32_bit_system ${WINE_PREFIX}/drive_c/windows/syswow64/kernel32.dll)
if(NOT EXISTS ${WINE_PREFIX}/system.reg)
  message(STATUS "Making the Wine prefix ${WINE_PREFIX}")
  execute_process(COMMAND env ${wine_environment} ${WINE64} wineboot --init OUTPUT_QUIET ERROR_QUIET)
elseif(WINE32 AND NOT EXISTS ${prefix_32_bit_system})
  message(STATUS "Adding the 32-bit system to the Wine prefix ${WINE_PREFIX}")
  execute_process(COMMAND env ${wine_environment} ${WINE64} wineboot --update OUTPUT_QUIET ERROR_QUIET)
endif()
if(NOT EXISTS ${prefix_system} OR (CMAKE_SIZEOF_VOID_P EQUAL 4 AND NOT EXISTS ${prefix_32_bit_system}))
  missing_for_tests("the Wine prefix ${WINE_PREFIX} could not be made whole (wineboot failed; remove the prefix "
    "to make it again)")
endif()
