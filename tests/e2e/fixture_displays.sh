#!/usr/bin/env bash
# Every debug display and every waveform writer on every fixture design: they never change how a
# run ends (its exit status and its error lines are those of the plain run) and never meet an RTI
# they cannot show; each written file is read back by an independent reader. Options run in
# groups, and again each alone when a group's run fails, to name the one at fault.
. "$(dirname "$0")/lib/check.sh"
T="$(realpath "$1")/tests"
Z="$(dirname "$(realpath "$0")")/lib/zwf_read.py"

# Fixtures that need arguments to elaborate; every other one runs with none.
declare -A fixture_args=([fixture_generics]="-gtitle=t" [fixture_disp_shapes]="-gtag=ab")
# Groups of options that run together: the displays; the writers that can share a run (one
# waveform file of the VCD family per run).
groups=("--disp-tree --dump-rti --disp-time --trace-processes --trace-signals --disp-order --disp-signals-map
         --disp-signals-table --disp-sensitivity --stats --checks"
        "--vcd=$work/w.vcd --wave=$work/w.zwf --write-wave-opt=$work/w.opt --psl-report=$work/w.json"
        "--vcdgz=$work/w.vcd.gz" "--fst=$work/w.fst")

# run EXE OPTIONS...: the run's output in $work/out, its error lines in $work/errors.
run() {
  local exe=$1 rc=0
  shift
  rm -f "$work"/w.*
  (cd "$work" && timeout 60 "$exe" ${fixture_args[$(basename "$exe")]:-} --stop-time=50ns "$@") \
    >"$work/out" 2>&1 </dev/null || rc=$?
  grep -E ':(error|internal error):' "$work/out" >"$work/errors"
  return $rc
}

# What is wrong with the last run against the plain one (status, error lines), or its files.
faults() {
  local rc=$1 f
  [ "$rc" = "$base_rc" ] || echo "status $rc"
  cmp -s "$work/errors" "$work/base_errors" || echo "errors: $(diff "$work/base_errors" "$work/errors" | grep -m1 '^[<>]')"
  grep -m1 'Unknown Rti Kind' "$work/out" | cut -c1-80
  # A file is written only when the run gets to the writers' start.
  for f in "$work"/w.*; do
    [ -e "$f" ] || continue
    case "$f" in
      *.vcd) grep -q '^\$enddefinitions' "$f" || echo "vcd without definitions" ;;
      *.vcd.gz) gzip -t "$f" 2>/dev/null || echo "vcdgz: gzip -t" ;;
      *.fst) fst2vcd "$f" >/dev/null 2>&1 || echo "fst: fst2vcd" ;;
      *.zwf) python3 "$Z" "$f" sections >/dev/null 2>&1 || echo "zwf: zwf_read" ;;
      *.json) python3 -c 'import json,sys; json.load(open(sys.argv[1]))' "$f" 2>/dev/null || echo "psl report: json" ;;
    esac
  done
}

for exe in "$T"/fixture_*; do
  [ -f "$exe" ] && [ -x "$exe" ] || continue
  # It plays a kernel fault on purpose, which the checked build stops on at once.
  [ "$(basename "$exe")" = fixture_std_logic_resolver ] && continue
  run "$exe"
  base_rc=$?
  cp "$work/errors" "$work/base_errors"
  bad=""
  for group in "${groups[@]}"; do
    run "$exe" $group
    [ -n "$(faults $?)" ] || continue
    for opt in $group; do
      run "$exe" "$opt"
      f=$(faults $? | head -1)
      [ -z "$f" ] || bad="$bad ${opt%%=*} ($f)"
    done
  done
  check "fixture_displays($(basename "$exe"))${bad:+:$bad}" "$([ -z "$bad" ] && echo 0 || echo 1)"
done

finish
