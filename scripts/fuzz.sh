#!/usr/bin/env bash
# Builds the fuzz targets and runs them side by side, each for SECONDS (60 unless given), from the seed corpus and
# what earlier runs kept in the corpus folder the presets name (FUZZ_CORPUS_DIR, build/fuzz/corpus), which every
# test build replays. Fails on a finding; the input that shows it is left in build/fuzz/findings.
#
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
cmake --preset fuzz
cmake --build --preset fuzz -j "$(nproc)"

work=build/fuzz
corpus=$(sed -n 's/^FUZZ_CORPUS_DIR:PATH=//p' "$work/CMakeCache.txt")
[ -n "$corpus" ] || { echo "the fuzz build names no corpus folder (FUZZ_CORPUS_DIR)"; exit 1; }
python3 fuzz/seed_corpus.py "$work/seeds"
mkdir -p "$work/findings"
mapfile -t targets <"$work/fuzz/targets.txt"
pids=()
for target in "${targets[@]}"; do
  options=()
  [ -f "fuzz/${target%_fuzz}.dict" ] && options+=("-dict=fuzz/${target%_fuzz}.dict")
  mkdir -p "$corpus/$target"
  echo "== $target, $seconds s"
  "$work/fuzz/$target" "${options[@]}" -max_total_time="$seconds" -timeout=10 -max_len=8192 \
    -print_final_stats=1 -artifact_prefix="$work/findings/$target-" \
    "$corpus/$target" "$work/seeds/$target" >"$work/$target.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  log="$work/$target.log"
  status=0
  wait "${pids[$i]}" || status=$?
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$log"
    echo "$target found a fault (exit status $status); its input is in $work/findings, the whole log in $log"
    failed=1
  else
    echo "== $target"
    grep -E '^(Done|stat::)' "$log"
  fi
done
exit "$failed"
