#!/usr/bin/env bash
# Builds the amd64 .deb, the x86_64 archive of the static Linux programs and the Windows zip twice from the commit
# checked out, in two folders of different lengths, the second a while after the first, and checks that they are the
# same bytes; where they are not, diffoscope (Debian package diffoscope-minimal) shows what differs. Both builds run
# with umask 022, as dpkg-buildpackage's.
#
#   scripts/reproducible.sh
set -euo pipefail
cd "$(dirname "$0")/.."
umask 022
commit=$(git rev-parse HEAD)
work=build/reproduce
rm -rf "$work"

# build FOLDER: clones the commit into FOLDER and makes the packages there.
build() {
  git clone -q --no-checkout . "$1"
  git -C "$1" checkout -q --detach "$commit"
  bash "$1/scripts/package.sh" deb static-x86_64 windows-zip >/dev/null
}

build "$work/first"
build "$work/the-second-folder"
status=0
for first in "$work"/first/build/release/packages/*.deb "$work"/first/build/static-x86_64/packages/*.tar.gz \
  "$work"/first/build/windows-x86-release/packages/*.zip; do
  second="$work/the-second-folder/${first#"$work"/first/}"
  if [ ! -f "$first" ]; then
    echo "no package made: $first"
    status=1
  elif cmp -s "$first" "$second"; then
    echo "reproducible: $(basename "$first") ($(stat -c %s "$first") bytes, sha256 $(sha256sum <"$first" | cut -c1-16)...)"
  else
    echo "NOT reproducible: $(basename "$first")"
    diffoscope --text - "$first" "$second" || true
    status=1
  fi
done
exit "$status"
