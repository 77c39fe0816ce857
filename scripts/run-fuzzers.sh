#!/bin/sh
# Runs every fuzz program of build-asan/ for the given time, as many at once as there are jobs:
#   scripts/run-fuzzers.sh [seconds per program, default 180] [jobs, default the cores]
# Each starts from its seeds and the inputs kept so far (fuzz/corpus/<target>/,
# fuzz/regressions/<target>/) and from build-asan/corpus/<target>/, where it keeps what it
# finds for the next run. A crash, a broken promise, a leak or an input that takes longer than
# 10 s fails the run; the input is left in build-asan/artifacts/<target>/, to be kept in
# fuzz/regressions/<target>/ under a name that says what it shows once the fault is mended.
set -eu
cd "$(dirname "$0")/.."
build=build-asan

if [ "${1:-}" = "--one" ]; then
  seconds=$2
  fuzzer=$3
  target=$(basename "$fuzzer" _fuzzer)
  log="$build/logs/$target.log"
  mkdir -p "$build/corpus/$target" "$build/artifacts/$target"
  status=passed
  # Each folder is read; new inputs go to the first only.
  "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=1 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$target/" "$build/corpus/$target" "fuzz/corpus/$target" \
    $( [ -d "fuzz/regressions/$target" ] && echo "fuzz/regressions/$target" ) >"$log" 2>&1 || status=FAILED
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "$target: $status, ${runs:-?} inputs in $seconds s (log $log)"
  [ "$status" = passed ] || touch "$build/logs/$target.failed"
  exit 0
fi

seconds=${1:-180}
jobs=${2:-$(nproc)}
mkdir -p "$build/logs"
rm -f "$build/logs/"*.failed
ls "$build"/fuzz/*_fuzzer | xargs -P "$jobs" -n 1 "$0" --one "$seconds"

failed=0
for mark in "$build/logs/"*.failed; do
  [ -e "$mark" ] || continue
  failed=1
  target=$(basename "$mark" .failed)
  echo "== $target"
  grep -E -A 12 "fuzz check failed|ERROR:|SUMMARY:" "$build/logs/$target.log" | head -40
  ls "$build/artifacts/$target/"
done
exit $failed
