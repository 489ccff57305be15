#!/usr/bin/env bash
# One file, one writer: every pair of the run's outputs on one file (by the same name, through a
# hard link, as standard output's own file, or beside a dump on standard output) is an option
# error before anything is written; a dump named as standard output's own file is the dump on
# standard output; what the run writes apart is complete.
. "$(dirname "$0")/lib/check.sh"
B="$(realpath "$1")/test_spi_link1"
LIB="$(dirname "$(realpath "$0")")/lib"
SDF="$(dirname "$(realpath "$0")")/../data/sdf_self.sdf"
st=200ns
stop="P:info: simulation stopped by --stop-time @$st"
listing='found SDF file without version
celltype: and2
instance:
generic: tpd_a_y 7000 ? ? ? ? ? ? ? ? ? ? ?'

# The outputs in the order the check names them; --sdf-dump= reads its file (an SDF file) while
# the options are decoded, and no output may replace it.
outputs="--vcd --vcdgz --wave --fst --write-wave-opt --psl-report --vpi-trace --vhpi-trace --sdf-dump"
is_dump() { [ "$1" = --vcd ] || [ "$1" = --wave ]; }
is_trace() { [ "$1" = --vpi-trace ] || [ "$1" = --vhpi-trace ]; }

declare -A pre=([--sdf-dump]="$listing
")

set -- $outputs
n=$#
for ((i = 1; i <= n; i++)); do
  for ((j = i + 1; j <= n; j++)); do
    a=${!i} b=${!j}
    pair="${a#--}_${b#--}"
    # --vcd= and --vcdgz= exclude each other already ("file already set").
    [ "$a $b" != "--vcd --vcdgz" ] || continue
    # --- the same name ---
    rm -rf "$work"/x "$work"/y "$work"/o.*
    [ "$b" != --sdf-dump ] || cp "$SDF" "$work/x"
    if is_trace "$a" && is_trace "$b"; then
      # The two traces share one stream on the file.
      expect "pair_${pair}_same_name" 0 "$stop" "" -- "$B" --stop-time=$st "$a=x" "$b=x"
      [ -f "$work/x" ]; check "pair_${pair}_same_name_written" $?
    else
      expect "pair_${pair}_same_name_bad" 1 "${pre[$b]:-}P:error: $a=x and $b=x name the same output" "" -- \
        "$B" --stop-time=$st "$a=x" "$b=x"
      if [ "$b" = --sdf-dump ]; then cmp -s "$work/x" "$SDF"; else ! [ -e "$work/x" ]; fi
      check "pair_${pair}_same_name_nothing_written" $?
    fi
    # --- a hard link: an existing file under two names, left as it was ---
    rm -rf "$work"/x "$work"/y
    cp "$SDF" "$work/x" && ln "$work/x" "$work/y"
    if is_trace "$a" && is_trace "$b"; then
      expect "pair_${pair}_hard_link" 0 "$stop" "" -- "$B" --stop-time=$st "$a=x" "$b=y"
    else
      expect "pair_${pair}_hard_link_bad" 1 "${pre[$b]:-}P:error: $a=x and $b=y name the same output" "" -- \
        "$B" --stop-time=$st "$a=x" "$b=y"
      cmp -s "$work/x" "$SDF"; check "pair_${pair}_hard_link_kept" $?
    fi
    # An SDF file read from standard output is no output: the two ways below leave it out.
    [ "$b" != --sdf-dump ] || continue
    # --- both /dev/stdout, standard output a file: the message alone, where the text goes ---
    msg="P:error: $a=/dev/stdout and $b=/dev/stdout name the same output"
    if is_trace "$a" && is_trace "$b"; then
      msg="P:error: $a=/dev/stdout and STD_OUTPUT name the same output"
    fi
    if is_dump "$a" || is_dump "$b"; then
      expect "pair_${pair}_dev_stdout_bad" 1 "" "$msg" -- "$B" --stop-time=$st "$a=/dev/stdout" "$b=/dev/stdout"
    else
      expect "pair_${pair}_dev_stdout_bad" 1 "$msg" "" -- "$B" --stop-time=$st "$a=/dev/stdout" "$b=/dev/stdout"
    fi
    # --- a dump on standard output (-), the other output /dev/stdout ---
    if is_dump "$a"; then
      x=- y=/dev/stdout
    elif is_dump "$b"; then
      x=/dev/stdout y=-
    else
      continue
    fi
    expect "pair_${pair}_dash_bad" 1 "" "P:error: $a=$x and $b=$y name the same output" -- \
      "$B" --stop-time=$st "$a=$x" "$b=$y"
  done
done

# --- One output as standard output's own file ---
# A dump is then the dump on standard output: the same bytes as in a file, the text on stderr.
ref() { (cd "$work" && "$B" --stop-time=$st "$@" >/dev/null 2>&1); }
ref --vcd=ref.vcd --vcd-nodate
ref --wave=ref.zwf
while IFS='|' read -r name opt file; do
  got=0
  (cd "$work" && rm -f o.out && : >o.out && eval "\"$B\" --stop-time=$st $opt >o.out 2>err") || got=$?
  [ "$got" = 0 ] && [ "$(cat "$work/err")" = "${stop//P:/$B:}" ] && cmp -s "$work/o.out" "$work/$file"
  check "stdout_file_$name" $?
done <<'EOF'
vcd_dev_stdout|--vcd=/dev/stdout --vcd-nodate|ref.vcd
vcd_dev_fd_1|--vcd=/dev/fd/1 --vcd-nodate|ref.vcd
vcd_same_file|--vcd=o.out --vcd-nodate|ref.vcd
zwf_dev_stdout|--wave=/dev/stdout|ref.zwf
zwf_same_file|--wave=o.out|ref.zwf
EOF
(cd "$work" && "$B" --stop-time=$st --vcd=/dev/stdout --vcd-nodate 2>/dev/null | cat >p.vcd)
cmp -s "$work/p.vcd" "$work/ref.vcd"; check stdout_file_vcd_pipe $?
# A dump on standard output that cannot be written names it as the run's other texts do.
expect_full stdout_file_vcd_full 1 "$stop
P:error: cannot write STD_OUTPUT" -- "$B" --stop-time=$st --vcd=/dev/stdout
# Any other output cannot share standard output with the run's text.
for o in --vcdgz --fst --write-wave-opt --psl-report --vpi-trace --vhpi-trace; do
  expect "stdout_file_${o#--}_bad" 1 "P:error: $o=/dev/stdout and STD_OUTPUT name the same output" "" -- \
    "$B" --stop-time=$st "$o=/dev/stdout"
done
# The same file by its own name.
rm -f "$work/out.raw"
expect stdout_file_fst_same_file_bad 1 "P:error: --fst=out.raw and STD_OUTPUT name the same output" "" -- \
  "$B" --stop-time=$st --fst=out.raw

# --- What the run writes apart is complete, each file read back ---
for gz in vcd vcdgz; do
  rm -f "$work"/o.*
  cp "$SDF" "$work/o.sdf"
  expect "apart_all_$gz" 0 "${listing}
$stop" "" -- "$B" --stop-time=$st --$gz=o.$gz --wave=o.zwf --fst=o.fst --write-wave-opt=o.opt \
    --psl-report=o.json --vpi-trace=o.vpi --vhpi-trace=o.vhpi --sdf-dump=o.sdf
  (cd "$work" && if [ $gz = vcd ]; then python3 "$LIB/vcd_values.py" o.vcd times >/dev/null; else gzip -t o.vcdgz; fi &&
    python3 "$LIB/zwf_read.py" o.zwf sections >/dev/null && timeout 20 fst2vcd o.fst >/dev/null 2>&1 &&
    grep -qx '/test_spi_link1/clk' o.opt && python3 -c 'import json,sys; json.load(open(sys.argv[1]))' o.json &&
    [ -f o.vpi ] && [ -f o.vhpi ] && cmp -s o.sdf "$SDF")
  check "apart_all_${gz}_read_back" $?
done

# --- The trace files are made once the options are checked ---
rm -f "$work/t.out"
(cd "$work" && "$B" --vpi-trace=t.out --help >/dev/null)
! [ -e "$work/t.out" ]; check trace_none_after_help $?
expect trace_open_after_options_bad 1 "P:error: unknown run option '--bogus', try --help" "" -- \
  "$B" --vpi-trace=/nonexistent/t.out --bogus

# --- A dump on standard output, diagnostics lost on standard error: the rule is that write errors
# on the diagnostics stream are ignored; the dump is complete and the run succeeds.
got=0
(cd "$work" && "$B" --stop-time=$st --vcd=- --vcd-nodate >e.vcd 2>/dev/full) || got=$?
[ "$got" = 0 ] && cmp -s "$work/e.vcd" "$work/ref.vcd"; check stderr_full_ignored $?

finish
