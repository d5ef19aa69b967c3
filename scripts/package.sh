#!/usr/bin/env bash
# Makes the packages that package presets name: for each, builds the configure preset it packs (the build preset of
# the same name) and runs cpack. The packages land in that build's packages/ folder.
#
#   scripts/package.sh PACKAGE-PRESET...
set -euo pipefail
cd "$(dirname "$0")/.."
for package in "$@"; do
  configure=$(python3 -c 'import json, sys
presets = json.load(open("CMakePresets.json"))["packagePresets"]
print(next(preset["configurePreset"] for preset in presets if preset["name"] == sys.argv[1]))' "$package")
  cmake --preset "$configure"
  cmake --build --preset "$configure" -j "$(nproc)"
  cpack --preset "$package"
done
