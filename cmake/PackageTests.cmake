# The packages' tests: a configuration of their own (the packages preset), whose one ctest test checks the packages
# that scripts/package.sh made, where their presets put them. The foreign programs of the .debs find their libraries
# where the test command installed them for dpkg-shlibdeps; those of the archives need none.
enable_testing()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(built ${PROJECT_SOURCE_DIR}/build)
set(archives)
foreach(processor x86_64 aarch64 armhf i386)
  string(APPEND archives "${built}/static-${processor}/packages:")
endforeach()
set(packages_env
  "HEX2VER_DEB_DIRS=${built}/release/packages:${built}/aarch64/packages:${built}/armhf/packages"
  "HEX2VER_TGZ_DIRS=${archives}"
  "HEX2VER_ZIP_DIR=${built}/windows-x86-release/packages"
  "PYTHONDONTWRITEBYTECODE=1")
add_test(NAME packages COMMAND ${Python3_EXECUTABLE} -m unittest -v test_packages
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/tests/e2e)
set_tests_properties(packages PROPERTIES ENVIRONMENT "${packages_env}")
