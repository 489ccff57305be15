#!/usr/bin/env bash
# Where the dumps and the run's other texts go: a dump on standard output owns it, two outputs
# never share a file or a stream, only the last wave option file is created, links are kept,
# interrupted runs and runs ended at their start leave complete files or none.
. "$(dirname "$0")/lib/check.sh"
B="$(realpath "$1")/test_spi_link1"
T="$(realpath "$1")/tests"
L="$(realpath "$1")/tests/vpi"
LIB="$(dirname "$(realpath "$0")")/lib"
# The interpreter itself, found once: a version manager's shim costs a second per call.

# --- A dump on standard output: the same bytes as in a file, every other text on stderr ---
# Each run is made once with the dump in a file, and its standard output is then what the run
# with the dump on standard output must print on standard error, from the options on.
while IFS='|' read -r name rc args; do
  for w in vcd zwf; do
    case $w in vcd) file="--vcd=f.out --vcd-nodate" dash="--vcd=- --vcd-nodate" ;; zwf) file="--wave=f.out" dash="--wave=-" ;; esac
    rm -f "$work/f.out"
    (cd "$work" && eval "$args $file" >"$work/text" 2>/dev/null)
    got=0
    (cd "$work" && eval "$args $dash" >"$work/dump" 2>"$work/err") || got=$?
    # A run that removes its file leaves the dump on standard output ended as a valid one.
    [ ! -e "$work/f.out" ] || cmp -s "$work/dump" "$work/f.out"
    check "stdout_${name}_${w}_dump" $?
    # Times of --stats differ between runs.
    cmp -s <(sed -E 's/[0-9]+\.[0-9]+/T/g' "$work/err") <(sed -E 's/[0-9]+\.[0-9]+/T/g' "$work/text") && [ "$got" = "$rc" ]
    check "stdout_${name}_${w}_text" $?
  done
done <<EOF
stats|0|"$B" --stop-time=100ns --stats
elab_bad|1|"$B" -gfoo=1
option_after_bad|1|"$B" --stop-time=10ns --bogus
option_before_bad|1|"$B" --bogus --stop-time=10ns
finish_status|3|"$T/fixture_env_finish" --stop-time=10ns
EOF
# The dump options may come in any place: the error of an earlier option lands on stderr too.
expect stdout_bad_option_first 1 "" "P:error: unknown run option '--bogus', try --help" -- "$B" --bogus --wave=-

# --- Two outputs on one file or stream: an option error before anything is written ---
ln -s x.out "$work/link"
while IFS='|' read -r name a b; do
  rm -f "$work"/x.out "$work"/y.out
  out="P:error: $a and $b name the same output" err=""
  case "$a $b" in *=-*=-*) out="" err="P:error: $a and $b name the same output" ;; esac
  expect "two_outputs_${name}_bad" 1 "$out" "$err" -- "$B" --stop-time=10ns "$a" "$b"
  ! ls "$work"/x.out* >/dev/null 2>&1; check "two_outputs_${name}_nothing_written" $?
done <<'EOF'
stdout|--vcd=-|--wave=-
vcd_zwf|--vcd=x.out|--wave=x.out
vcd_wave_opt|--vcd=x.out|--write-wave-opt=x.out
vcdgz_fst|--vcdgz=x.out|--fst=./x.out
zwf_fst_link|--wave=link|--fst=x.out
EOF
# Devices may take several dumps.
expect two_outputs_null_device 0 "P:info: simulation stopped by --stop-time @10ns" "" -- "$B" --stop-time=10ns --vcd=/dev/null --wave=/dev/null

# --- Only the last wave option file is created ---
printf '$ version 1.1\n/test_spi_link1/clk\n' >"$work/r.opt"
while IFS='|' read -r name rc out args; do
  rm -f "$work"/a.opt "$work"/b.opt
  expect "wave_opt_last_$name" "$rc" "$out" "" -- "$B" --stop-time=10ns $args
  ! [ -e "$work/a.opt" ]; check "wave_opt_last_${name}_first_absent" $?
done <<'EOF'
write_twice|0|P:info: simulation stopped by --stop-time @10ns|--vcd=/dev/null --write-wave-opt=a.opt --write-wave-opt=b.opt
read_after|0|P:info: simulation stopped by --stop-time @10ns|--vcd=/dev/null --write-wave-opt=a.opt --read-wave-opt=r.opt
has_feature|0||--write-wave-opt=a.opt --has-feature=vcd --write-wave-opt=b.opt
EOF
rm -f "$work"/a.opt "$work"/b.opt
expect wave_opt_last_elab_bad 1 "P:error: cannot find in top entity generic 'foo'
P:error: error during elaboration" "" -- "$B" --vcd=/dev/null --write-wave-opt=a.opt -gfoo=1 --write-wave-opt=b.opt
! ls "$work"/[ab].opt >/dev/null 2>&1; check wave_opt_last_elab_bad_absent $?
rm -f "$work"/b.opt
(cd "$work" && "$B" --stop-time=10ns --vcd=/dev/null --write-wave-opt=a.opt --write-wave-opt=b.opt >/dev/null)
grep -qx '/test_spi_link1/clk' "$work/b.opt"; check wave_opt_last_written_complete $?

# --- A wave option file that cannot be read ---
mkdir -p "$work/dir.opt"
expect wave_opt_read_directory_bad 1 "P:error: cannot read 'dir.opt'" "" -- "$B" --stop-time=10ns --read-wave-opt=dir.opt

# --- Outputs named through a link: after a failed run the link stays, the file it names goes ---
# (A wave option file is created exclusively: a link is refused as an existing file.)
elab="P:error: cannot find in top entity generic 'foo'
P:error: error during elaboration"
for opt in --vcd --vcdgz --wave --fst; do
  rm -f "$work"/t.out "$work"/l.out
  ln -s t.out "$work/l.out"
  expect "link_kept_${opt#--}" 1 "$elab" "" -- "$B" "$opt=l.out" -gfoo=1
  [ -L "$work/l.out" ] && ! [ -e "$work/t.out" ]; check "link_kept_${opt#--}_target_removed" $?
done
# A good run writes through the link.
rm -f "$work"/t.out "$work"/l.out
ln -s t.out "$work/l.out"
(cd "$work" && "$B" --stop-time=100ns --fst=l.out >/dev/null)
[ -L "$work/l.out" ] && timeout 20 fst2vcd "$work/t.out" >/dev/null 2>&1; check link_fst_written_through $?

# --- The writers' files after runs that end early ---
readers() {
  py "$LIB/vcd_values.py" o.vcd times >/dev/null 2>&1 &&
    py "$LIB/zwf_read.py" o.zwf sections >/dev/null 2>&1 &&
    timeout 20 fst2vcd o.fst >o.fst.vcd 2>/dev/null && ! ls o.fst.hier >/dev/null 2>&1
}
dumps="--vcd=o.vcd --vcd-nodate --wave=o.zwf --fst=o.fst"
# A fault in the start of the simulation: no file is kept, and the FST writer, whose start
# never ran, does not warn.
rm -f "$work"/o.*
NORM="$bt_strip" expect start_fault_bad 1 "P:error: NULL access dereferenced
P:error: simulation failed" "loading VPI module '$L/vpi_start_fault.so'
VPI module loaded!" -- "$B" --vpi="$L/vpi_start_fault.so" --stop-time=20ns $dumps
! ls "$work"/o.* >/dev/null 2>&1; check start_fault_nothing_left $?
# On standard output, which cannot be removed, the dumps end as dumps without values.
(cd "$work" && "$B" --vpi="$L/vpi_start_fault.so" --stop-time=20ns --vcd=- >s.vcd 2>/dev/null)
py "$LIB/vcd_values.py" "$work/s.vcd" times >/dev/null 2>&1 && tail -1 "$work/s.vcd" | grep -qx '\$enddefinitions \$end'
check start_fault_vcd_stdout_valid $?
(cd "$work" && "$B" --vpi="$L/vpi_start_fault.so" --stop-time=20ns --wave=- >s.zwf 2>/dev/null)
py "$LIB/zwf_read.py" "$work/s.zwf" sections >/dev/null 2>&1; check start_fault_zwf_stdout_valid $?

# A finish asked for at the start of the simulation: the run ends at time 0 with the initial
# values dumped, as a run stopped after time 0 has them.
rm -f "$work"/o.*
(cd "$work" && "$B" --vpi="$L/vpi_stop.so" +finish=cbStartOfSimulation $dumps >/dev/null 2>&1)
(cd "$work" && readers); check start_finish_readable $?
nvars=$(grep -c '^\$var' "$work/o.vcd")
sed -n '/^#0$/,$p' "$work/o.vcd" | grep -vc '^#' | grep -qx "$nvars"; check start_finish_vcd_initial_values $?
grep -qx '#0' "$work/o.fst.vcd"; check start_finish_fst_initial_values $?

# An interrupted run ends as a stop at the end of its cycle: complete files equal to a good run
# through the time step where it ended, and the status of a process ended by that signal. The
# signal comes once the VCD holds 100 kB: the simulation runs then, and the files stay small.
for sig in INT TERM; do
  rm -f "$work"/o.* "$work"/g.*
  (cd "$work" && exec "$B" --stop-time=10sec $dumps >out 2>&1) &
  pid=$!
  # Awaits the file's 100,001st byte, looking every 10 ms: tail -F would poll once a second
  # for a file not yet created, by when the run has written tens of megabytes.
  for _ in $(seq 1000); do
    [ "$(stat -c %s "$work/o.vcd" 2>/dev/null || echo 0)" -gt 100000 ] && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.01
  done
  kill -$sig $pid
  rc=0
  wait $pid || rc=$?
  [ "$rc" = $((128 + $(kill -l $sig))) ]; check "interrupt_${sig}_status" $?
  grep -Eqx "$B:info: simulation stopped @[0-9]+[a-z]+ by SIG$sig" "$work/out"; check "interrupt_${sig}_message" $?
  (cd "$work" && readers); check "interrupt_${sig}_readable" $?
  at=$(sed -En 's/.*stopped @([0-9]+[a-z]+) by.*/\1/p' "$work/out")
  (cd "$work" && "$B" --stop-time="$at" --vcd=g.vcd --vcd-nodate >/dev/null)
  # The last step included: the run stopped at its end, as the good run does at its stop time.
  cmp -s "$work/o.vcd" "$work/g.vcd"
  check "interrupt_${sig}_as_good_run" $?
done

finish
