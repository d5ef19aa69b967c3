#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs all the test suites: a minute of each fuzz target, the
# Linux build, the same suite under the sanitizers, the 64-bit ARM and 32-bit ARM (armhf) Linux builds, tested under
# qemu, the i386 one (natively where the kernel starts such programs, under qemu elsewhere), the Windows builds
# (MinGW-w64), tested under Wine (the 64-bit programs with wine64, the 32-bit ones with the 32-bit Wine), and the
# packages: the amd64, arm64 and armhf .debs, the archives of the static Linux programs (x86_64, aarch64, armhf,
# i386) and the 32-bit Windows zip, and whether the amd64 .deb, the x86_64 archive and the zip rebuild to the same
# bytes in another folder. Prints how long each part took, and how many tests each suite ran and skipped.
#
# The tests are strict here: everything they need is installed first, so that a test that would be skipped for a
# missing tool, mount or privilege fails instead, naming it (tests/e2e/needs.py).
set -euo pipefail
cd "$(dirname "$0")/.."
export HEX2VER_STRICT_TESTS=1

timings=()
# part NAME FUNCTION [ARGUMENT...]: runs one part of the tests and notes how long it took.
part() {
  local start=$SECONDS
  echo "== $1"
  "${@:2}"
  timings+=("$(printf '%-24s %5d s' "$1" $((SECONDS - start)))")
}
jobs=$(nproc)

counts=()
# count NAME REPORT: notes how many tests a suite's JUnit report (or a unittest log) shows run, and how many of them
# skipped.
count() {
  counts+=("$(printf '%-24s %s' "$1" "$(python3 scripts/count_tests.py "$2")")")
}

set_up() {
  # The 32-bit Wine comes from Debian's i386 architecture; the arm64 and armhf libraries, which dpkg-shlibdeps
  # looks up for those .debs, from its arm64 and armhf ones.
  local architecture
  for architecture in i386 arm64 armhf; do
    dpkg --print-foreign-architectures | grep -qx "$architecture" || dpkg --add-architecture "$architecture"
  done
  bash scripts/install-packages.sh cmake make g++ googletest python3 locales groff-base dpkg-dev file clang \
    libclang-rt-14-dev llvm bindfs lintian man-db iverilog verilator qemu-user-static diffoscope-minimal \
    g++-aarch64-linux-gnu libc6:arm64 libstdc++6:arm64 libgcc-s1:arm64 \
    g++-arm-linux-gnueabihf libc6:armhf libstdc++6:armhf libgcc-s1:armhf g++-i686-linux-gnu \
    g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine64 wine32:i386 xvfb xauth xdotool bash-completion
  bash scripts/binfmt.sh
  # Wine takes its code pages from the locale, and needs it installed to read UTF-8 arguments: Russian (1251 and
  # 866) for the tests, Japanese (932, a double-byte code page) for the paths that need it, English (1252 and 437)
  # for the help texts of a Windows that is not Russian.
  local name
  for name in ru_RU ja_JP en_US; do
    locale -a | grep -qix "$name\.utf-\?8" || localedef -i "$name" -f UTF-8 "$name.UTF-8"
  done
}

fuzzing() {
  bash scripts/fuzz.sh 60
}

# suite PRESET: builds a configuration and runs its tests, with no second chance for a test that fails.
suite() {
  cmake --preset "$1"
  cmake --build --preset "$1" -j "$jobs"
  ctest --preset "$1" -j "$jobs"
  count "$1" "build/$1/junit.xml"
}

packages() {
  bash scripts/package.sh deb deb-arm64 deb-armhf windows-zip static-x86_64 static-aarch64 static-armhf static-i386
  cmake --preset packages
  ctest --preset packages
  count packages build/packages/junit.xml
}

reproducible_packages() {
  bash scripts/reproducible.sh
}

# The fuzzers first: every suite then replays the corpus they keep.
part "set-up" set_up
part "fuzzing" fuzzing
part "Linux" suite linux
part "sanitizers" suite sanitize
part "ARM 64-bit" suite aarch64
part "ARM 32-bit (armhf)" suite armhf
part "i386" suite i386
part "Windows 64-bit" suite windows-x64
part "Windows 32-bit" suite windows-x86
part "packages" packages
part "reproducible packages" reproducible_packages
echo "== time of each part"
printf '%s\n' "${timings[@]}"
echo "== tests of each suite"
printf '%s\n' "${counts[@]}"
