# Packages, made with cpack from an installed build: a .deb of the Linux programs (release preset), a .tar.gz of the
# static Linux programs for each processor (static-* presets) and a .zip of the Windows programs (windows-x86
# preset). Name and version come from project().
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
# Lines short enough for a package manager's description view.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "hex2ver turns an Intel HEX file into the word image file of a FLASH memory:"
  "the whole memory, erased bytes FF, as one line of four hex digits per"
  "16-bit word, in a .ver file beside the HEX file. It checks the shape and"
  "the checksum of every record."
  "launch joins its arguments into one command line, echoes it and starts it"
  "as a new process without waiting for it.")
set(CPACK_PACKAGE_VENDOR "hex2ver-tools developers")
set(CPACK_PACKAGE_CONTACT "hex2ver-tools developers <developers@hex2ver-tools.invalid>")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)

# The same commit gives the same packages, byte for byte (reproducible builds): every time in the archives is
# SOURCE_DATE_EPOCH, which cpack reads; where the caller does not set it, the date of the last commit, or without
# git that of the changelog's entry.
execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
  OUTPUT_VARIABLE PACKAGE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT PACKAGE_EPOCH MATCHES "^[0-9]+$")
  execute_process(COMMAND dpkg-parsechangelog -l ${PROJECT_SOURCE_DIR}/packaging/changelog -S Timestamp
    OUTPUT_VARIABLE PACKAGE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(PACKAGE_EPOCH MATCHES "^[0-9]+$")
  configure_file(${PROJECT_SOURCE_DIR}/packaging/epoch.cmake.in ${CMAKE_BINARY_DIR}/CPackEpoch.cmake @ONLY)
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackEpoch.cmake)
else()
  message(WARNING "Neither git nor dpkg-parsechangelog gives a date for the packages: set SOURCE_DATE_EPOCH for "
    "packages that rebuild to the same bytes")
endif()

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  # A short usage text for those who unpack the archive, in English and in Russian, and the licence, with the line
  # ends Notepad expects.
  foreach(text USAGE.txt USAGE.ru.txt)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/${text}.in ${CMAKE_BINARY_DIR}/${text} @ONLY NEWLINE_STYLE CRLF)
  endforeach()
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${CMAKE_BINARY_DIR}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_BINARY_DIR}/USAGE.txt ${CMAKE_BINARY_DIR}/USAGE.ru.txt ${CMAKE_BINARY_DIR}/LICENSE.txt
    DESTINATION .)
elseif(STATIC_PROGRAMS)
  # For any Linux, unpacked where the user likes (/opt, a home folder): one top folder, named as the archive, so
  # that unpacking puts nothing else beside it and versions lie side by side; in it the installed tree (bin/,
  # share/man/, share/bash-completion/completions/), whose pages man finds once bin/ is on PATH, and the licence at
  # its top, where one who unpacks it looks. The processor as uname -m names it, but armhf and i386 by their Debian
  # names: their programs run on any ARMv7 with hardware floating point, and on any x86 from the i686 on.
  set(CPACK_GENERATOR TGZ)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
    set(archive_processor armhf)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^i.86$")
    set(archive_processor i386)
  else()
    set(archive_processor ${CMAKE_SYSTEM_PROCESSOR})
  endif()
  set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-linux-${archive_processor})
  # Owners, modes and order that do not depend on the builder.
  set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/repack_tar.cmake)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
else()
  # The licence as Debian's machine-readable copyright file, made from LICENSE: its holder, and the permission
  # notice that follows, each line indented and an empty line written " .".
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
  string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" holder "${license}")
  set(COPYRIGHT_HOLDER ${CMAKE_MATCH_1})
  string(REGEX REPLACE "^.*Copyright \\(c\\) [^\n]*\n\n" "" notice "${license}")
  string(REGEX REPLACE "\n+$" "" notice "${notice}")
  string(REPLACE "\n\n" "\n.\n" notice "${notice}")
  string(REPLACE "\n" "\n " LICENSE_TEXT " ${notice}")
  configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${CMAKE_BINARY_DIR}/copyright @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # A native package's changelog.
  install_compressed(${PROJECT_SOURCE_DIR}/packaging/changelog ${CMAKE_INSTALL_DOCDIR})

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
  # The libraries the programs need, found by dpkg-shlibdeps.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # hex2ver's dialog mode shows its file chooser and message box with zenity where there is a desktop.
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS zenity)
endif()

include(CPack)
