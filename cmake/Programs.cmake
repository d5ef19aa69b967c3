# How each program is linked and installed. On Windows the programs go to the top of the installation (the zip
# archive), where a user looks for the .exe files; elsewhere to bin/, with their manual pages in share/man/man1/.
if(WIN32)
  set(PROGRAM_INSTALL_DIR .)
else()
  set(PROGRAM_INSTALL_DIR ${CMAKE_INSTALL_BINDIR})
endif()

find_program(GZIP_EXECUTABLE gzip)

# Installs FILE compressed, as FILE.gz (or as NAME when given) in DESTINATION, the way Debian keeps manual pages and
# changelogs; -n leaves out the name and time of the source, so that the same file always gives the same bytes.
function(install_compressed file destination)
  if(NOT GZIP_EXECUTABLE)
    message(FATAL_ERROR "gzip is needed to install ${file}")
  endif()
  get_filename_component(name ${file} NAME)
  set(compressed ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
  if(ARGC GREATER 2)
    set(name ${ARGV2})
  else()
    set(name ${name}.gz)
  endif()
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${GZIP_EXECUTABLE} -9 -n -c ${file} > ${compressed}
    DEPENDS ${file} VERBATIM)
  string(MAKE_C_IDENTIFIER ${compressed} target)
  add_custom_target(compress_${target} ALL DEPENDS ${compressed})
  install(FILES ${compressed} DESTINATION ${destination} RENAME ${name})
endfunction()

# Installs the program TARGET with its manual pages, English and Russian, TARGET.1 and TARGET.ru.1, which lie beside
# the calling CMakeLists.txt: the Russian one in the manual's ru section, where man finds it in a Russian locale. On
# Windows it is linked statically, so that it needs no MinGW DLL beside it; so too on Linux with STATIC_PROGRAMS,
# for the archives that run on any Linux, whatever C library it has (the programs use neither the name service nor
# iconv, the parts of glibc that a static program would still load at run time). Elsewhere it depends on the C
# library alone, as Debian's policy wants of a package: the parts of the C++ runtime it uses are linked in, as
# loading and binding libstdc++ and libgcc_s would take half again as long as the whole conversion of a small image
# (a sanitized build keeps them shared, as the sanitizers' runtime expects).
function(ship_program target)
  if(WIN32 OR STATIC_PROGRAMS)
    target_link_options(${target} PRIVATE -static)
  elseif(NOT SANITIZERS)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
  install(TARGETS ${target} DESTINATION ${PROGRAM_INSTALL_DIR})
  if(NOT WIN32)
    install_compressed(${CMAKE_CURRENT_SOURCE_DIR}/${target}.1 ${CMAKE_INSTALL_MANDIR}/man1)
    install_compressed(${CMAKE_CURRENT_SOURCE_DIR}/${target}.ru.1 ${CMAKE_INSTALL_MANDIR}/ru/man1 ${target}.1.gz)
  endif()
endfunction()
