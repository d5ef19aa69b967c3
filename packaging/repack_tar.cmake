# Run by cpack once it has made a .tar.gz (CPACK_POST_BUILD_SCRIPTS), before it copies it out: packs the staged tree
# again with GNU tar, as cpack's own archive takes its owners from the builder, the modes of its directories from the
# umask and its order from the file system, and leaves the top folder out. Here every entry, the top folder's
# included, is root's, 755 or 644 (as the install rules give the files), in name order, of the time SOURCE_DATE_EPOCH,
# and gzip stores no name or time; in the ustar format, which any tar reads.
cmake_path(GET CPACK_TEMPORARY_DIRECTORY PARENT_PATH staging)
cmake_path(GET CPACK_TEMPORARY_DIRECTORY FILENAME top)
# Unset only where neither git nor the changelog gave a date, which the configuration warned of: the files' times.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(mtime --mtime=@$ENV{SOURCE_DATE_EPOCH})
endif()
execute_process(
  COMMAND tar --create --format=ustar --sort=name --owner=root:0 --group=root:0 --mode=u=rwX,go=rX ${mtime}
    --directory=${staging} ${top}
  COMMAND gzip -9 -n
  OUTPUT_FILE ${CPACK_PACKAGE_FILES}
  RESULTS_VARIABLE results)
if(NOT results MATCHES "^0;0$")
  message(FATAL_ERROR "Packing ${top} again failed (tar; gzip: ${results})")
endif()
