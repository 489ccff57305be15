#!/usr/bin/env bash
# Every debug display and every waveform writer on every fixture design: they never change how a
# run ends (its exit status and its error lines are those of the plain run) and never meet an RTI
# they cannot show; each written file is read back by an independent reader. Options run in
# groups, and again each alone when a group's run fails, to name the one at fault.
# fixture_displays.sh BUILD [PART/PARTS]: with PART/PARTS, every PARTS-th fixture from the
# PART-th, the display values with the first part.
. "$(dirname "$0")/lib/check.sh"
T="$(realpath "$1")/tests"
part=${2:-1/1}
parts=${part#*/} part=${part%/*}
Z="$(dirname "$(realpath "$0")")/lib/zwf_read.py"

# Fixtures that need arguments to elaborate; every other one runs with none.
declare -A fixture_args=([fixture_generics]="-gtitle=t" [fixture_disp_shapes]="-gtag=ab")
# Groups of options that run together, so that each option runs once per fixture: one waveform
# file of the VCD family per run, the displays beside the gzip'ed one.
groups=("--disp-tree --dump-rti --disp-time --trace-processes --trace-signals --disp-order --disp-signals-map
         --disp-signals-table --disp-sensitivity --stats --checks --vcdgz=$work/w.vcd.gz"
        "--vcd=$work/w.vcd --wave=$work/w.zwf --write-wave-opt=$work/w.opt --psl-report=$work/w.json --fst=$work/w.fst")

# run EXE OPTIONS...: the run's output in $work/out, its error lines in $work/errors.
run() {
  local exe=$1 rc=0
  shift
  rm -f "$work"/w.*
  (cd "$work" && timeout 60 "$exe" ${fixture_args[${exe##*/}]:-} --stop-time=50ns "$@") \
    >"$work/out" 2>&1 </dev/null || rc=$?
  grep -E ':(error|internal error):' "$work/out" >"$work/errors"
  return $rc
}

# What is wrong with the last run against the plain one (status, error lines), or its files.
faults() {
  local rc=$1 f
  [ "$rc" = "$base_rc" ] || echo "status $rc"
  [ "$(<"$work/errors")" = "$(<"$work/base_errors")" ] ||
    echo "errors: $(diff "$work/base_errors" "$work/errors" | grep -m1 '^[<>]')"
  local rti
  rti=$(grep -m1 'Unknown Rti Kind' "$work/out") && echo "${rti:0:80}"
  # A file is written only when the run gets to the writers' start. The zwf file and the PSL
  # report are read in one interpreter.
  local py_reads=()
  for f in "$work"/w.*; do
    [ -e "$f" ] || continue
    case "$f" in
      *.vcd) grep -q '^\$enddefinitions' "$f" || echo "vcd without definitions" ;;
      *.vcd.gz) gzip -t "$f" 2>/dev/null || echo "vcdgz: gzip -t" ;;
      *.fst) fst2vcd "$f" >/dev/null 2>&1 || echo "fst: fst2vcd" ;;
      *.zwf | *.json) py_reads+=("$f") ;;
    esac
  done
  [ ${#py_reads[@]} = 0 ] || py - "$Z" "${py_reads[@]}" 2>/dev/null <<'EOF'
import json, sys
sys.path.insert(0, sys.argv[1].rsplit("/", 1)[0])
import zwf_read
for f in sys.argv[2:]:
    try:
        if f.endswith(".zwf"):
            zwf_read.check_sections(zwf_read.Zwf(f, keep_values=False))
        else:
            json.load(open(f))
    except (SystemExit, Exception):
        print("zwf: zwf_read" if f.endswith(".zwf") else "psl report: json")
EOF
}

index=0
for exe in "$T"/fixture_*; do
  [ -f "$exe" ] && [ -x "$exe" ] || continue
  index=$((index + 1))
  [ $(((index - 1) % parts + 1)) = "$part" ] || continue
  # It plays a kernel fault on purpose, which the checked build stops on at once.
  [ "${exe##*/}" = fixture_std_logic_resolver ] && continue
  # It breaks the heap on purpose: the run then removes every unfinished output, and names it.
  [ "${exe##*/}" = fixture_bt_heap ] && continue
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
  [ -z "$bad" ]
  check "fixture_displays(${exe##*/})${bad:+:$bad}" $?
done

if [ "$part" != 1 ]; then
  finish
  exit
fi

# What the displays show, not only that they run: one expected line per fixture and display for
# the values of declarations, as the fixtures' sources declare them.
values_table='fixture_generics|--dump-rti|  zelk_rtik_generic, D=1, sloc=3:5; tone: warm := orange
fixture_generics|--dump-rti|  zelk_rtik_generic, D=1, sloc=4:5; slot: slot_t := 5
fixture_generics|--dump-rti|  zelk_rtik_generic, D=1, sloc=4:5; label: string (1 to 4) := "none"
fixture_generics|--dump-rti|  zelk_rtik_generic, D=1, sloc=5:5; title: string (1 to 1) := "t"
fixture_generics|--dump-rti|  zelk_rtik_generic, D=1, sloc=6:5; rev: rstr (100 downto 100) := "q"
fixture_generics|--dump-rti|  zelk_rtik_generic, D=1, sloc=7:5; ratio: ratio_t := 0.5
fixture_generics|--dump-rti|  zelk_rtik_generic, D=1, sloc=7:5; bits: bit_vector (0 to 0) := "1"
fixture_generics|--dump-rti|  zelk_rtik_generic, D=1, sloc=8:5; cnames: cnames_t (red to red) := "r"
fixture_generics|--dump-rti|  zelk_rtik_generic, D=1, sloc=8:5; matrix: matrix_t (0 to 0, 0 to 0) := ("a")
fixture_generics|--dump-rti|  zelk_rtik_generic, D=1, sloc=9:5; tail: tail_t (2147483646 to 2147483646) := "r"
fixture_disp_shapes|--dump-rti|  zelk_rtik_generic, D=1, sloc=1:31; tag: tag_t := "ab"
fixture_disp_shapes|--dump-rti| zelk_rtik_signal, D=1, sloc=8:10; ps: pair_vector (0 to 1) := ((f => '"'1'"', g => '"'0'"'), (f => '"'0'"', g => '"'1'"'))
fixture_disp_shapes|--dump-rti| zelk_rtik_signal, D=1, sloc=9:10; m: grid (0 to 1, 0 to 2) := ("010", "110")
fixture_disp_shapes|--dump-rti| zelk_rtik_signal, D=1, sloc=10:10; big: long := 1099511627776
fixture_disp_shapes|--dump-rti| zelk_rtik_signal, D=1, sloc=11:10; cr: cplx := (n => 7, v => "10")
fixture_disp_shapes|--disp-tree|`-behav [arch]
fixture_disp_shapes|--disp-signals-map|.shapes(behav).m(1,2): [ADDR] net: 0
fixture_disp_shapes|--disp-sensitivity|.shapes(behav).cr.v(2)'
# One run per fixture and display, its output kept for every line the table expects of it.
shown() {
  local kept="$work/shown.$1.$2"
  [ -e "$kept" ] || { run "$T/$1" "$2"; cp "$work/out" "$kept"; }
  cat "$kept"
}
while IFS='|' read -r fixture opt want; do
  shown "$fixture" "$opt" | sed -E 's/[0-9A-F]{16}/[ADDR]/' | grep -qxF -- "$want"
  check "fixture_displays_value($fixture $opt: $want)" $?
done <<<"$values_table"

# A second path: each generic value the generics fixture reports from its instance is the value
# the RTI dump shows, with the same bounds.
shown fixture_generics --dump-rti >"$work/out"
report=$(grep -m1 'report note' "$work/out")
bad=""
for g in label title rev code; do
  v=$(grep -oE " $g=\"[^\"]*\"\([^)]*\)" <<<"$report" | sed -E "s/^ $g=//")
  text=${v%%(*} bounds="(${v#*(}"
  grep -qE "; $g: [a-z_]+ ($(sed 's/[()]/\\&/g' <<<"$bounds") )?:= $text\$" "$work/out" || bad="$bad $g"
done
[ -z "$bad" ]
check "fixture_displays_generics_agree${bad:+ ($bad)}" $?

finish
