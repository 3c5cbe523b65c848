#!/usr/bin/env bash
# Runs every fuzz target for MINUTES minutes each (default 1), one after the
# other, in the clang AddressSanitizer + UndefinedBehaviorSanitizer fuzz
# build, and prints per target: inputs run, coverage (libFuzzer's cov and ft
# at the end), and findings (crash, leak, timeout and out-of-memory inputs).
#
#   scripts/fuzz.sh [MINUTES]
#
# BUILD_DIR (default build-fuzz) is configured and the targets built when
# needed; JOBS (default 2) limits the build; TARGETS ("fuzz_events fuzz_maps")
# picks targets; AT_ONCE (default 1) runs that many targets side by side, each
# still for MINUTES (at the lowest scheduling priority when above 1, so the
# machine stays usable). Each target starts from its seeds (fuzz/corpus/<target>/)
# and from what earlier runs found (BUILD_DIR/fuzz-corpus/<target>/, kept
# between runs); inputs that fail are written to BUILD_DIR/fuzz-findings/<target>/
# and the log to BUILD_DIR/fuzz-logs/<target>.log.
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-1}
if ! [[ $minutes =~ ^[0-9]+$ ]] || [ "$minutes" -lt 1 ]; then
  echo "usage: scripts/fuzz.sh [MINUTES]   (a whole number of minutes, at least 1)" >&2
  exit 2
fi
build=${BUILD_DIR:-build-fuzz}
jobs=${JOBS:-2}

if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DMV_SANITIZE=ON -DMV_FUZZ=ON -DMV_BUILD_BENCH=OFF -DMV_BUILD_STUDIO=OFF -DMV_PTX=ON
fi
if [ -z "${TARGETS:-}" ]; then
  TARGETS=$(for f in fuzz/fuzz_*.cmake; do basename "$f" .cmake; done | tr '\n' ' ')
fi
read -r -a targets <<< "$TARGETS"
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/.ci/lsan.supp:print_suppressions=0

at_once=${AT_ONCE:-1}
if ! [[ $at_once =~ ^[0-9]+$ ]] || [ "$at_once" -lt 1 ]; then
  echo "AT_ONCE must be a whole number, at least 1" >&2
  exit 2
fi
priority=()
[ "$at_once" -gt 1 ] && priority=(nice -n 19)

# Fuzzes one target; its exit status is left in fuzz-logs/<target>.rc.
fuzz_one() {
  local t=$1 corpus=$build/fuzz-corpus/$1 findings=$build/fuzz-findings/$1 log=$build/fuzz-logs/$1.log
  local seeds=() rc=0
  [ -d "fuzz/corpus/$t" ] && seeds=("fuzz/corpus/$t")
  echo "fuzzing $t for $minutes min (log: $log)"
  "${priority[@]}" "$build/fuzz/$t" -max_total_time=$((minutes * 60)) -timeout=30 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$corpus" "${seeds[@]}" > "$log" 2>&1 || rc=$?
  echo "$rc" > "$log.rc"
}

for t in "${targets[@]}"; do
  log=$build/fuzz-logs/$t.log
  mkdir -p "$build/fuzz-corpus/$t" "$build/fuzz-findings/$t" "$(dirname "$log")"
  touch "$log.start"
  rm -f "$log.rc"
done
running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$at_once" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  fuzz_one "$t" &
  running=$((running + 1))
done
wait

rows=()
status=0
for t in "${targets[@]}"; do
  findings=$build/fuzz-findings/$t
  log=$build/fuzz-logs/$t.log
  rc=$(cat "$log.rc" 2>/dev/null || echo 1)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  cov=$(grep -oE 'cov: [0-9]+' "$log" | tail -n 1 | cut -d' ' -f2)
  ft=$(grep -oE 'ft: [0-9]+' "$log" | tail -n 1 | cut -d' ' -f2)
  found=$(find "$findings" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
    -o -name 'oom-*' \) -newer "$log.start" 2>/dev/null | wc -l || true)
  rm -f "$log.start" "$log.rc"
  rows+=("$(printf '%-18s %12s %8s %8s %9s' "$t" "${runs:-?}" "${cov:-?}" "${ft:-?}" "$found")")
  [ "$rc" -ne 0 ] && status=1
done

echo
printf '%-18s %12s %8s %8s %9s\n' target runs cov ft findings
for r in "${rows[@]}"; do echo "$r"; done
exit $status
