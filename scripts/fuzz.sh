#!/usr/bin/env bash
# Runs every fuzz target of BUILD for SECONDS each, at most JOBS at a time, each on a working
# copy of its seed corpus (fuzz/corpus/NAME), and prints per target the executions, the
# coverage and the findings. A finding (crash, sanitizer report, leak, timeout, memory limit)
# leaves its input in BUILD/fuzz-findings and makes the status 1.
#   scripts/fuzz.sh BUILD SECONDS [JOBS [TARGET...]]
set -uo pipefail
build=$1
seconds=$2
jobs=${3:-$(nproc)}
shift 3 2>/dev/null || shift $#
src=$(cd "$(dirname "$0")/.." && pwd)
work=$build/fuzz-work
findings=$build/fuzz-findings
mkdir -p "$work" "$findings"
build=$(cd "$build" && pwd)
work=$(cd "$work" && pwd)
findings=$(cd "$findings" && pwd)

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for t in "$build"/fuzz/fuzz_*; do
    [ -x "$t" ] && targets+=("$(basename "$t" | sed 's/^fuzz_//')")
  done
fi
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets in $build/fuzz"; exit 1; }

run_one() {
  local name=$1
  mkdir -p "$work/$name/corpus"
  rm -f "$findings/$name"-*
  # -timeout: one input running longer is a hang; -rss_limit_mb: growth without bound.
  (cd "$work/$name" && "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/$name-" \
    "$work/$name/corpus" "$src/fuzz/corpus/$name" >"$work/$name/log" 2>&1)
}

running=0
for name in "${targets[@]}"; do
  run_one "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

status=0
printf '%-10s %12s %8s %8s %9s\n' target executions cov ft findings
for name in "${targets[@]}"; do
  log=$work/$name/log
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  found=$(find "$findings" -name "$name-*" | wc -l)
  printf '%-10s %12s %8s %8s %9s\n' "$name" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$found"
  if [ "$found" -gt 0 ] || [ -z "$execs" ]; then
    status=1
    find "$findings" -name "$name-*" | sed 's/^/  finding: /'
    grep -m1 -E 'ERROR: |runtime error|==ERROR|deadly signal' "$log" | sed 's/^/  report: /'
  fi
done
exit $status
