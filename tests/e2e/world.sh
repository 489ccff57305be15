#!/usr/bin/env bash
# The process and the world around it: signals during blocked calls, a closed reader, file-size
# limits, timeout's doubled SIGTERM, plug-ins that abort, trap, fault on a mapping, exit or
# fork, the states of a run by the disturbances that reach them (signals, a plug-in's exit, its
# threads' faults, a forked child's), --expect-failure with lost data, and the order of the
# text on standard output around foreign calls and beside a plug-in's own writers (a signal
# handler, a thread). Each case checks the status, the lines printed
# and every file, complete or absent.
# world.sh BUILD [PART/2]: with 1/2 the process around the run (blocked calls, timeout, readers,
# limits, plug-ins, text order), with 2/2 the states of a run and the ends of the process; CTest
# runs the two side by side.
. "$(dirname "$0")/lib/check.sh"
B="$(realpath "$1")/test_spi_link1"
T="$(realpath "$1")/tests"
L="$(realpath "$1")/tests/vpi"
LIB="$(dirname "$(realpath "$0")")/lib"
# The checked build starts and runs several times slower: each wait before a signal grows with
# it. The grace period between two requests is the program's own and does not.
part=${2%/*}
in_part() { [ -z "$part" ] || [ "$part" = "$1" ]; }
# The helpers below poll /proc and wait in the shell alone: a program started per look would cost
# more CPU than the rows themselves.
# caught PID: waits (10 s at most) until the run catches SIGTERM, so that a signal sent after a
# fixed wait finds the handlers in place however long a loaded machine takes to start it.
caught() { until_true 10 catches_term "$1"; }
# A child not yet past its exec is this shell or timeout, whose own handlers of SIGTERM (the
# shell's runs the script's exit trap) are not the run's: each is told apart by its name.
read -r shell_name </proc/$$/stat
shell_name=${shell_name#*\(} shell_name=${shell_name%%\)*}
catches_term() {
  local k v s
  read -r s 2>/dev/null <"/proc/$1/stat" || return 1
  s=${s#*\(} s=${s%%\)*}
  [ "$s" != "$shell_name" ] && [ "$s" != timeout ] || return 1
  while read -r k v; do
    [ "$k" != SigCgt: ] || { (( 0x$v & 0x4000 )); return; }
  done 2>/dev/null <"/proc/$1/status"
  return 1
}
# reap PID SECONDS: rc is the status of PID once it ends; it is killed after SECONDS if it does not.
reap() {
  until_true "$2" ended "$1" || kill -KILL "$1" 2>/dev/null
  rc=0; wait "$1" || rc=$?
}
# in_call PID NUMBER [FD]: the run's thread waits in system call NUMBER (0 read, 1 write,
# 257 openat), on descriptor FD when given.
# A write waits for a full pipe's room in poll (7).
in_call() {
  local l
  read -r l 2>/dev/null <"/proc/$1/syscall" && [[ $l == "$2 ${3:+0x$3 }"* || ($2 == 1 && $l == "7 "*) ]]
}
# in_fifo_open PID: PID waits in the open of a FIFO for its writer. An openat alone may be the
# loader's, before the run's handlers are installed: a request then would kill it.
in_fifo_open() { in_call "$1" 257 && [ "$(<"/proc/$1/wchan")" = wait_for_partner ]; } 2>/dev/null
# table_text VAR TEXT PROGRAM: a table's TEXT in VAR, each "P:" read as "PROGRAM:" and each
# "\n" as a line break, final line breaks dropped.
table_text() {
  local v=${2//P:/$3:}
  v=${v//\\n/$'\n'}
  while [[ $v == *$'\n' ]]; do v=${v%$'\n'}; done
  printf -v "$1" '%s' "$v"
}
cd "$work"
# A run ended by SIGQUIT leaves no core file behind.
ulimit -c 0

# Each waveform file complete (read back by its own reader) or absent; a leftover FST side file
# is a broken output.
files_ok() {
  local ok=0 f reads=()
  for f in o.vcd o.zwf; do [ ! -e $f ] || reads+=($f); done
  [ ${#reads[@]} = 0 ] || read_back "${reads[@]}" >/dev/null || ok=1
  [ ! -e o.vcd.gz ] || gzip -t o.vcd.gz 2>/dev/null || ok=1
  [ ! -e o.fst ] || timeout 20 fst2vcd o.fst >o.fst.vcd 2>/dev/null || ok=1
  for f in o.fst.hier o.fst.pak; do [ ! -e $f ] && [ ! -L $f ] || ok=1; done
  return $ok
}
dumps="--vcd=o.vcd --vcd-nodate --wave=o.zwf --fst=o.fst"
stop_line() { grep -Eqx "$2:info: simulation stopped @[0-9]+[a-z]+ by SIG$3" "$1"; }

if in_part 1; then
# --- A signal during a blocked call: the call resumes, nothing is dropped, the run stops ---
# A reader that reads only once the file rd exists: the writes block on the full FIFO, and the
# request comes while one waits.
late_reader() { fresh; mkfifo p; (exec 3<p; until_true $(t 20) test -e rd; cat <&3 >"$1") & reader=$!; }
late_reader out
"$B" --disp-time --stop-time=10ms $dumps >p 2>err & pid=$!
until_true $(t 10) waits_for_room $pid p; kill -TERM $pid; touch rd; rc=0; wait $pid || rc=$?; wait $reader
[ $rc = 143 ] && [ ! -s err ] && stop_line out "$B" TERM && ! grep -v '^Now is [0-9]*[a-z]* +[0-9]*$' out | grep -qv ':info: simulation stopped' && files_ok
check blocked_write_stdout_term $?
late_reader dump
"$B" --vcd=- --vcd-nodate --stop-time=10ms >p 2>err & pid=$!
until_true $(t 10) waits_for_room $pid p; kill -TERM $pid; touch rd; rc=0; wait $pid || rc=$?; wait $reader
[ $rc = 143 ] && stop_line err "$B" TERM && py "$LIB/vcd_values.py" dump times >/dev/null 2>&1 && ! grep -q 'cannot write' err
check blocked_write_vcd_stdout_term $?
# A read of standard input that waits: the line that comes later is read. The fixture's next
# read finds the end of the input, a fatal error in the same time step: the run ends by it
# before the request is acted on, so the request changes nothing.
fresh; mkfifo q
(exec 4>q; until_true $(t 20) test -e rd; echo late >&4) &
"$T/fixture_textio_files" <q >out 2>&1 & pid=$!
until_true $(t 10) in_call $pid 0 0; kill -TERM $pid; touch rd; rc=0; wait $pid || rc=$?
[ $rc = 1 ] && grep -q 'input: \[late\]' out && ! grep -q 'by SIGTERM' out && ! grep -q 'cannot read' out
check blocked_read_stdin_term $?
# The open of a FIFO that waits for its writer.
fresh; mkfifo f.fifo; echo fifo >mode
(until_true $(t 20) test -e rd; echo line >f.fifo) &
"$T/fixture_textio_files" >out 2>&1 & pid=$!
until_true $(t 10) in_fifo_open $pid; kill -TERM $pid; touch rd; rc=0; wait $pid || rc=$?
[ $rc = 143 ] && grep -q 'fifo: 0 \[line\]' out && stop_line out "$T/fixture_textio_files" TERM
check blocked_fifo_open_term $?
rm -f mode

# --- SIGTERM as timeout sends it (to the child, then to its group): a stop, every time ---
# timeout takes SIGALRM for the end of its time: sent once the run catches SIGTERM, it acts as at
# the end of a time as long as a loaded machine needed to get there, and the files stay small.
# The five runs go side by side, each in a folder of its own.
# child_of PID: the child of PID, in $child.
child_of() { child=$(pgrep -P "$1") && [ -n "$child" ]; }
rm -rf tt; pids=""
for i in 1 2 3 4 5; do
  mkdir -p tt/$i
  (
    cd tt/$i
    timeout -s TERM $(t 60) "$B" --stop-time=10sec --vcdgz=o.vcd.gz --wave=o.zwf --fst=o.fst >out 2>&1 & tpid=$!
    until_true $(t 10) child_of $tpid && caught $child
    kill -ALRM $tpid; rc=0; wait $tpid || rc=$?
    { [ $rc = 124 ] && stop_line out "$B" TERM && files_ok; } || touch ../bad
    # The dump ends at the time the stop line names: the step the design reached is in it.
    at=$(sed -En 's/.*stopped @([0-9]+[a-z]+) by.*/\1/p' out)
    fs=$(echo "$at" | awk '{n=$0+0; u=$0; sub(/^[0-9]+/,"",u); m["fs"]=1; m["ps"]=1e3; m["ns"]=1e6; m["us"]=1e9; m["ms"]=1e12; printf "%.0f", n*m[u]}')
    [ "$(zcat o.vcd.gz | grep '^#' | tail -1)" = "#$fs" ] || touch ../last
  ) & pids="$pids $!"
done
wait $pids
bad=0; [ ! -e tt/bad ] || bad=1
last=0; [ ! -e tt/last ] || last=1
rm -rf tt
check timeout_term_is_one_stop $bad
check timeout_term_last_step_dumped ${last:-0}
# A separate request, after the grace period, while the first cannot be acted on (a blocked
# write): the process ends at once, the VCD and the zwf dump whole to their last step, the FST
# removed, the line on stderr.
# (The wait between the two is the program's grace period.)
fresh; mkfifo p; (exec 3<p; until_true $(t 20) test -e rd) & reader=$!
"$B" --disp-time --stop-time=10sec $dumps >p 2>err & pid=$!
until_true $(t 10) waits_for_room $pid p; kill -TERM $pid; sleep 1.2; kill -TERM $pid; rc=0; wait $pid || rc=$?; touch rd; wait $reader
[ $rc = 143 ] && ! ls o.fst o.fst.hier >/dev/null 2>&1 && files_ok && grep -qx "$B:info: simulation ended at once by SIGTERM" err
check second_term_ends_at_once $?
# The same on a blocked read with standard output in a file: the lines written so far stay.
fresh; mkfifo q; (exec 4>q; echo early >&4; until_true $(t 20) test -e rd) & writer=$!
"$T/fixture_textio_files" <q >out 2>&1 & pid=$!
until_true $(t 10) in_call $pid 0 0; kill -TERM $pid; sleep 1.2; kill -TERM $pid; rc=0; wait $pid || rc=$?; touch rd; wait $writer
[ $rc = 143 ] && grep -q 'input: \[early\]' out && [ "$(tail -1 out)" = "$T/fixture_textio_files:info: simulation ended at once by SIGTERM" ]
check second_term_keeps_stdout_file $?
# A background job of a non-interactive shell starts with SIGINT ignored: it stays so.
fresh
"$B" --stop-time=10sec --vcdgz=o.vcd.gz >out 2>&1 & pid=$!
# The two come in that order: had SIGINT been taken, it would be the stop.
caught $pid; kill -INT $pid; kill -TERM $pid; rc=0; wait $pid || rc=$?
[ $rc = 143 ] && stop_line out "$B" TERM && files_ok
check inherited_sigint_ignored $?

# --- A reader that goes away: cannot write STD_OUTPUT, exit 1, the files complete ---
fresh
"$B" --disp-time --stop-time=100us --vcdgz=o.vcd.gz --fst=o.fst --wave=o.zwf 2>err | head -1 >/dev/null
rc=${PIPESTATUS[0]}
[ "$rc" = 1 ] && [ "$(cat err)" = "$B:error: cannot write STD_OUTPUT" ] && [ -s o.vcd.gz ] && files_ok
check closed_reader $?

# --- File-size limits: each output is reported, exit 1, no signal ends the process ---
# name|limit in KiB|output|command
while IFS='|' read -r name limit file cmd; do
  fresh
  [ "$name" != vhdl_file ] || echo bigfile >mode
  # The messages go through a pipe, outside the limit: a long program name is not cut. Where
  # standard output is the output under test, its message is on standard error.
  if [ "$file" = STD_OUTPUT ]; then
    rc=0; (ulimit -f "$limit"; eval "$cmd") >out.txt 2>err || rc=$?
  else
    (ulimit -f "$limit"; eval "$cmd") 2>err | cat >out.txt; rc=${PIPESTATUS[0]}
  fi
  want="cannot write $file"
  [ $rc = 1 ] && grep -q ":error: $want\$" out.txt err && files_ok
  check "fsize_${name}" $?
done <<EOF
help|1|STD_OUTPUT|"$B" --help
disp_time|1|STD_OUTPUT|"$B" --disp-time --stop-time=2us
vhdl_file|4|big.txt|"$T/fixture_textio_files"
psl_report|1|r.json|"$T/fixture_psl_directives" --psl-report=r.json
vpi_trace|1|t.txt|"$B" --vpi="$L/vpi_world.so" +chatty=200 --vpi-trace=t.txt --stop-time=2us
vcd_above_header|8|o.vcd|"$B" --vcd=o.vcd --stop-time=20us
zwf_above_header|8|o.zwf|"$B" --wave=o.zwf --stop-time=20us
vcdgz_above_header|4|o.vcd.gz|"$B" --vcdgz=o.vcd.gz --stop-time=200us
EOF
fresh
prlimit --fsize=200 "$B" --stop-time=20ns --fst=o.fst 2>&1 | cat >out; rc=${PIPESTATUS[0]}
[ $rc = 1 ] && grep -qx "$B:error: cannot write o.fst" out && ! ls o.fst* >/dev/null 2>&1
check fsize_fst_inside_header $?
fresh
prlimit --fsize=200 "$B" --stop-time=20ns --vcd=o.vcd 2>&1 | cat >out; rc=${PIPESTATUS[0]}
[ $rc = 1 ] && grep -qx "$B:error: cannot write o.vcd" out && ! ls o.vcd >/dev/null 2>&1
check fsize_vcd_inside_header $?

# --- Plug-ins that go wrong: a fatal error or a finish, the routine's line kept, files complete ---
# kind|where|status|the lines after the routine's own
while IFS='|' read -r kind at rc_want lines; do
  for set in "$dumps" "--vcdgz=o.vcd.gz"; do
    fresh
    rc=0; "$B" --vpi="$L/vpi_world.so" "+world=$kind" "+at=$at" --stop-time=20ns $set >out 2>/dev/null || rc=$?
    sed -i -e '/^  from: /d' -e '/^in process /d' out
    got=$(grep -v '^world: ' out); line=$(grep -c "^world: $kind in " out)
    table_text want "$lines" "$B"
    [ "$rc" = "$rc_want" ] && [ "$line" = 1 ] && [ "$got" = "$want" ] && files_ok
    check "plugin_${kind}_${at}_${set%%=*}" $?
  done
done <<'EOF'
abort|cb|1|P:error: SIGABRT raised in foreign code\nP:error: simulation failed
trap|cb|1|P:error: SIGILL raised in foreign code\nP:error: simulation failed
bus|cb|1|P:error: SIGBUS raised in foreign code\nP:error: simulation failed
abort|startup|1|P:error: SIGABRT raised in foreign code
abort|end|1|P:info: simulation stopped by --stop-time @20ns\nP:error: SIGABRT raised in foreign code
exit0|cb|0|P:info: simulation finished @12ns by exit(0) in foreign code
exit3|cb|3|P:info: simulation finished @12ns by exit(3) in foreign code
exit3|end|3|P:info: simulation stopped by --stop-time @20ns
fork|cb|0|P:info: simulation stopped by --stop-time @20ns
fork_exec|cb|0|P:info: simulation stopped by --stop-time @20ns
EOF
# A plug-in's exit keeps the values up to the last finished step.
fresh
"$B" --vpi="$L/vpi_world.so" +world=exit3 --stop-time=20ns --vcd=o.vcd --vcd-nodate >/dev/null 2>&1
"$B" --stop-time=10ns --vcd=g.vcd --vcd-nodate >/dev/null 2>&1
cmp -s o.vcd g.vcd; check plugin_exit_vcd_as_good_run $?

# --- --expect-failure: lost data is exit 1 with no contradictory line ---
expect expect_failure_psl_lost 1 "P:error: cannot write /dev/full" "" -- "$T/fixture_psl_directives" --psl-report=/dev/full --expect-failure
expect expect_failure_vcd_lost 1 "P:info: simulation stopped by --stop-time @20ns
P:error: cannot write /dev/full" "" -- "$B" --stop-time=20ns --vcd=/dev/full --expect-failure
fresh
"$B" --stop-time=10sec --expect-failure >out 2>&1 & pid=$!
caught $pid; kill -TERM $pid; rc=0; wait $pid || rc=$?
[ $rc = 143 ] && stop_line out "$B" TERM && [ "$(wc -l <out)" = 1 ]
check expect_failure_interrupted $?

# --- Text order: what foreign code writes to descriptor 1 itself comes after what was printed
# before, also within one routine that flushes stdout first; one routine's lines through
# vpi_printf stay buffered; a fault loses no line ---
# stdout_writes ARGS...: runs the simulator with ARGS, its standard output in chat.out, and
# prints how many writes it made to descriptor 1.
stdout_writes() {
  strace -f -e trace=write -o st.txt "$B" "$@" >chat.out 2>/dev/null
  grep -c 'write(1,' st.txt
}
# after_step_line WORD FIELD FILE: 0 when every line of FILE that begins with WORD follows the
# "Now is" line of the time that its field FIELD names.
after_step_line() {
  awk -v w="$1" -v f="$2" '$1 " " $2 == w { if (prev !~ "^Now is " $f "ns ") bad = 1 } { prev = $0 } END { print bad + 0 }' "$3"
}
fresh
rc=0; "$B" --vpi="$L/vpi_world.so" +direct=4 --disp-time --stop-time=22ns >order.out 2>/dev/null || rc=$?
want=$(for t in 5 10 15 20; do
  printf '%s at %s ns\n' direct $t vpi_printf $t "direct after" $t printf $t "vpi_printf after" $t
done)
# Each routine's lines follow the time step's first line, whose time they print.
first_ok=$(after_step_line "direct at" 3 order.out)
[ $rc = 0 ] && [ "$(grep -v '^Now is \|^world: \|:info: ' order.out)" = "$want" ] && [ "$first_ok" = 0 ]
check text_order_direct_writes $?
if command -v strace >/dev/null; then
  writes=$(stdout_writes --vpi="$L/vpi_world.so" +burst=20000 --stop-time=20ns)
  [ "$(grep -c '^burst line' chat.out)" = 20000 ] && [ "$writes" -le 100 ]
  check burst_routine_buffered $?
fi
rc=0; "$B" --vpi="$L/vpi_world.so" +chatty=3000 +world=null --stop-time=101us >chat.out 2>/dev/null || rc=$?
[ $rc = 1 ] && [ "$(grep -c '^chatty line' chat.out)" = 3000 ] && grep -qx "$B:error: NULL access dereferenced" chat.out
check chatty_plugin_fault_keeps_lines $?

# --- Standard output beside a plug-in's own writers: a signal handler that writes to descriptor
# 1, a handler without SA_RESTART while the writes wait, a thread that prints while the run
# does, the ways a routine orders its writes, a client of one line per callback ---
S="$L/vpi_stdout.so"
# A handler's write(1) while a routine is inside printf: every line of both, and the run ends.
# The handler's lines may fall inside a printf line: taken out, the printf lines are whole.
fresh
rc=0; timeout -s KILL $(t 20) "$B" --vpi="$S" +stdout=handler --stop-time=2us >out 2>/dev/null || rc=$?
n=$(sed -n 's/^handler lines //p' out)
want=$(awk -v dots=................................................................................ \
  'BEGIN { for (t = 5; t <= 2000; t += 5) for (i = 0; i < 20; i++) print "printf line " t "." i " " dots }')
[ $rc = 0 ] && [ "$(grep -o 'handler line$' out | wc -l)" = "${n:-none}" ] && [ "$n" -gt 0 ] &&
  [ "$(py -c 'import sys; sys.stdout.write(sys.stdin.read().replace("handler line\n", ""))' <out | grep '^printf line ')" = "$want" ] &&
  grep -qx "$B:info: simulation stopped by --stop-time @2us" out
check stdout_handler_writes $?
# A handler without SA_RESTART (a watchdog's timer of 1 ms) while the writes wait for a reader
# that comes late: the whole text, exit 0.
fresh
"$B" --disp-time --stop-time=40us >ref 2>&1
mkfifo p
"$B" --vpi="$S" +stdout=alarm --disp-time --stop-time=40us >p 2>err & pid=$!
exec 3<p
until_true 10 waits_for_room $pid p
# Blocked: the next few ticks of the timer interrupt the write.
sleep 0.05
cat <&3 >out; exec 3<&-
rc=0; wait $pid || rc=$?
[ $rc = 0 ] && [ "$(grep -v '^alarm line at ' out)" = "$(cat ref)" ] && [ "$(grep -c '^alarm line at ' out)" = 40 ] &&
  [ -z "$(grep -Ev '^(loading VPI module|VPI module loaded)' err)" ]
check stdout_no_restart_blocked_write $?
# A thread of the plug-in's that prints all along while the run prints its lines and its stop
# line: each of the run's lines whole, at the start of a line, over a few runs.
fresh
"$B" --disp-time --stop-time=5us >ref 2>&1
bad=0
for i in 1 2 3; do
  rc=0; timeout -s KILL $(t 20) "$B" --vpi="$S" +stdout=thread --disp-time --stop-time=5us >out 2>/dev/null || rc=$?
  [ $rc = 0 ] && [ "$(grep -x 'Now is [0-9]*[a-z]* +[0-9]*' out)" = "$(grep -v ':info:' ref)" ] &&
    [ "$(grep -c 'Now is\|simulation stopped' out)" = "$(wc -l <ref)" ] &&
    grep -qx "$B:info: simulation stopped by --stop-time @5us" out || bad=1
done
check stdout_thread_run_lines_whole $bad
# In a routine: vpi_printf, its flush, then dprintf and writev to descriptor 1, then printf, its
# flush and write: in that order, after the run's text of the time step.
fresh
rc=0; "$B" --vpi="$S" +stdout=order +order=4 --disp-time --stop-time=22ns >out 2>/dev/null || rc=$?
want=$(for t in 5 10 15 20; do for w in a b c d e; do echo "order $w at $t ns"; done; done)
first_ok=$(after_step_line "order a" 4 out)
[ $rc = 0 ] && [ "$(grep '^order ' out)" = "$want" ] && [ "$first_ok" = 0 ]
check stdout_routine_orders_writes $?
# A client of one vpi_printf line per callback: its lines stay buffered across callbacks.
if command -v strace >/dev/null; then
  writes=$(stdout_writes --vpi="$L/vpi_world.so" +chatty=2000 --stop-time=10us)
  [ "$(grep -c '^chatty line' chat.out)" = 2000 ] && [ "$writes" -le 8 ]
  check stdout_chatty_client_buffered $?
fi
fi

if in_part 2; then
# --- The states of a run by the disturbances that reach them ---
# Each row: the state the plug-in is in (its routine at start-up, in the first cycle, in a time
# step, at the end; "detach": a thread of its own while the run goes on), the disturbance, the
# status, the lines after the plug-in's own on standard output and on standard error (loader
# lines left out), and whether the outputs must exist (kept, complete), be absent (gone) or may
# be either (any). {R}: the outputs a thread's ending leaves incomplete, removed and named; the
# VCD and the zwf dump stay, cut back to their last complete step ("gone" holds for the FST), once
# their headers are whole: before, {R0} removes them too.
R0='P:error: removed incomplete o.vcd\nP:error: removed incomplete o.zwf'
R='P:error: removed incomplete o.fst\nP:error: removed incomplete o.fst.hier'
# state_ok NAME STATUS STDOUT STDERR OUTPUTS [PROGRAM]: checks the run whose status is $rc and
# whose streams are in out and err. Fill lines (f...f, empty) of the final-flush rows, the
# plug-in's own lines and a thread's call stack (checked on its own) are left out.
state_ok() {
  local prog=${6:-$B} ok=0 got_out got_err want_out want_err
  got_out=$(grep -v '^world: \|^f*$' out); got_err=$(grep -Ev '^(loading VPI module|VPI module loaded)|^  from: ' err)
  want_out=$(printf '%s' "$3" | sed "s|P:|$prog:|g; s|\\\\n|\n|g")
  want_err=$(printf '%s' "${4//\{R\}/$R}")
  want_err=$(printf '%s' "${want_err//\{R0\}/$R0\\n$R}" | sed "s|P:|$prog:|g; s|\\\\n|\n|g")
  { [ "$rc" = "$2" ] && [ "$got_out" = "$want_out" ] && [ "$got_err" = "$want_err" ] && files_ok; } || ok=1
  # The fixture has no signal: its FST is never written.
  [ "$5" != kept ] || { [ -s o.vcd ] && [ -s o.zwf ] && { [ "$prog" != "$B" ] || [ -s o.fst ]; }; } || ok=1
  [ "$5" != gone ] || ! ls o.fst o.fst.hier >/dev/null 2>&1 || ok=1
  check "state_$1" $ok
}
# name|plug-in arguments|status|stdout|stderr|outputs
while IFS='|' read -r name args rc_want out_want err_want outs; do
  fresh
  # exec: the shell's own line on a run ended by a signal stays out of err.
  rc=0; (eval "exec \"\$B\" --vpi=\"\$L/vpi_world.so\" $args $dumps") >out 2>err || rc=$?
  [ "$(grep -c '^world: ' out)" = 1 ] || echo >>err "world line missing"
  state_ok "$name" "$rc_want" "$out_want" "$err_want" "$outs"
done <<'EOF'
startup_term|+world=sigterm +at=startup --stop-time=20ns|143|P:info: simulation stopped @0ms by SIGTERM||kept
startup_quit|+world=sigquit +at=startup --stop-time=20ns|131|P:info: simulation ended at once by SIGQUIT|{R0}|gone
startup_thread_exit3|+world=thread_exit3 +at=startup --stop-time=20ns|3||P:info: simulation ended by exit(3) in another thread\n{R0}|gone
first_int|+world=sigint +at=first --stop-time=20ns|130|P:info: simulation stopped @0ms by SIGINT||kept
step_term_twice|+world=sigterm2 --stop-time=20ns|143|P:info: simulation stopped @12ns by SIGTERM||kept
step_hup|+world=sighup --stop-time=20ns|129|P:info: simulation stopped @12ns by SIGHUP||kept
step_quit|+world=sigquit --stop-time=20ns|131|P:info: simulation ended at once by SIGQUIT|{R}|gone
step_exit0_expect_failure|+world=exit0 --stop-time=20ns --expect-failure|1|P:info: simulation finished @12ns by exit(0) in foreign code\nP:error: error expected, but none occurred||kept
step_exit3_expect_failure|+world=exit3 --stop-time=20ns --expect-failure|1|P:info: simulation finished @12ns by exit(3) in foreign code\nP:error: error expected, but none occurred||kept
step_thread_exit0|+world=thread_exit0 --stop-time=20ns|1||P:info: simulation ended by exit(0) in another thread\n{R}|gone
step_thread_abort|+world=thread_abort --stop-time=20ns|1||P:error: SIGABRT raised in another thread\n{R}|gone
step_thread_fault|+world=thread_null --stop-time=20ns|1||P:error: SIGSEGV raised in another thread\n{R}|gone
step_fork_fault|+world=fork_null --stop-time=20ns|0|P:info: simulation stopped by --stop-time @20ns||kept
detach_thread_exit3|+world=thread_exit3 +detach --stop-time=10sec|3||P:info: simulation ended by exit(3) in another thread\n{R}|gone
detach_thread_fault|+world=thread_null +detach --stop-time=10sec|1||P:error: SIGSEGV raised in another thread\n{R}|gone
end_term|+world=sigterm +at=end --stop-time=20ns|0|P:info: simulation stopped by --stop-time @20ns||kept
end_quit|+world=sigquit +at=end --stop-time=20ns|131|P:info: simulation stopped by --stop-time @20ns||kept
end_term_twice|+world=sigterm2 +at=end --stop-time=20ns|0|P:info: simulation stopped by --stop-time @20ns||kept
end_hup|+world=sighup +at=end --stop-time=20ns|0|P:info: simulation stopped by --stop-time @20ns||kept
end_thread_exit3|+world=thread_exit3 +at=end --stop-time=20ns|3|P:info: simulation stopped by --stop-time @20ns||kept
end_thread_abort|+world=thread_abort +at=end --stop-time=20ns|1|P:info: simulation stopped by --stop-time @20ns|P:error: SIGABRT raised in another thread|kept
end_thread_fault|+world=thread_null +at=end --stop-time=20ns|1|P:info: simulation stopped by --stop-time @20ns|P:error: SIGSEGV raised in another thread|kept
end_fork_fault|+world=fork_null +at=end --stop-time=20ns|0|P:info: simulation stopped by --stop-time @20ns||kept
EOF
# The elaboration, held by the fixture's read of a FIFO: the shell's open of the FIFO returns
# once the run has it open, in its elaboration. A signal is acted on there before the read
# resumes; a plug-in's thread (+go) acts once the shell closes go.fifo. The line the read waits
# for comes after, unless the run is over. No plug-in code runs on the run's thread there.
# name|disturbance|plug-in arguments|status|stdout|stderr|outputs
F="$T/fixture_elab_read"
while IFS='|' read -r name what args rc_want out_want err_want outs; do
  fresh; mkfifo elab.fifo go.fifo
  (eval "exec \"\$F\" ${args:+--vpi=\"\$L/vpi_world.so\"} $args --stop-time=20ns $dumps") >out 2>err & pid=$!
  exec 4>elab.fifo
  case $what in
    thread) exec 5>go.fifo; exec 5>&- ;;
    *) for sig in $what; do kill -$sig $pid; done ;;
  esac
  [ "$what" = QUIT ] || [ "$what" = thread ] || echo line >&4
  rc=0; wait $pid || rc=$?; exec 4>&-
  state_ok "elab_$name" "$rc_want" "$out_want" "$err_want" "$outs" "$F"
done <<'EOF'
term|TERM||143|P:info: simulation stopped @0ms by SIGTERM\nP:warning: fst: no signal to dump, o.fst not written||kept
term_twice|TERM TERM||143|P:info: simulation stopped @0ms by SIGTERM\nP:warning: fst: no signal to dump, o.fst not written||kept
hup|HUP||129|P:info: simulation stopped @0ms by SIGHUP\nP:warning: fst: no signal to dump, o.fst not written||kept
quit|QUIT||131|P:info: simulation ended at once by SIGQUIT|{R0}|gone
thread_exit3|thread|+world=thread_exit3 +at=startup +detach +go=go.fifo|3||P:info: simulation ended by exit(3) in another thread\n{R0}|gone
thread_abort|thread|+world=thread_abort +at=startup +detach +go=go.fifo|1||P:error: SIGABRT raised in another thread\n{R0}|gone
thread_fault|thread|+world=thread_null +at=startup +detach +go=go.fifo|1||P:error: SIGSEGV raised in another thread\n{R0}|gone
EOF
# The final flush, held by a pipe that the end routine filled (+at=flush): the run's last text
# waits there until the shell reads. A request finds the run over: its status stays and its
# text is complete. A signal that ends the process, or a plug-in's thread, ends it there: the
# dumps, complete, stay; the text still held is lost with the pipe's reader.
# name|disturbance|plug-in arguments|status|stdout|stderr
while IFS='|' read -r name what args rc_want out_want err_want; do
  fresh; mkfifo p
  (exec 3<p; while [ ! -e rd ]; do nap 0.01; done; cat <&3 >out) & reader=$!
  # No guard is open in the final flush: the checked build's own handler of SIGSEGV, found in
  # place at the start, would stay and report the fault in its own words.
  (export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}handle_segv=0
   eval "exec \"\$B\" --vpi=\"\$L/vpi_world.so\" +at=flush $args --stop-time=20ns $dumps") >p 2>err & pid=$!
  if [ "$what" = thread ]; then
    # The shell's own wait, which ends with the subshell once the thread ended the run.
    (nap $(t 10); touch rd) & late=$!
  else
    # The final flush waits: the end routine's lines fill the pipe, the last one's write waits.
    until_true 10 waits_for_room $pid p
    for sig in $what; do kill -$sig $pid; done
    # Handled: the write resumes only once the handler has run. An end at once gives the held
    # line up once its bounded wait for room passed: the reader starts after the run ended.
    [ "$what" = QUIT ] || touch rd
    late=
  fi
  rc=0; wait $pid || rc=$?; touch rd; wait $reader
  [ -z "$late" ] || { kill $late; wait $late; } 2>/dev/null
  state_ok "flush_$name" "$rc_want" "$out_want" "$err_want" kept
done <<'EOF'
term|TERM||0|P:info: simulation stopped by --stop-time @20ns\nheld line|
term_twice|TERM TERM||0|P:info: simulation stopped by --stop-time @20ns\nheld line|
hup|HUP||0|P:info: simulation stopped by --stop-time @20ns\nheld line|
quit|QUIT||131|P:info: simulation stopped by --stop-time @20ns|
thread_exit3|thread|+world=thread_exit3 +detach|3|P:info: simulation stopped by --stop-time @20ns|
thread_abort|thread|+world=thread_abort +detach|1|P:info: simulation stopped by --stop-time @20ns|P:error: SIGABRT raised in another thread
thread_fault|thread|+world=thread_null +detach|1|P:info: simulation stopped by --stop-time @20ns|P:error: SIGSEGV raised in another thread
EOF
# A SIGHUP inherited as ignored (nohup) stays ignored: the run goes on to its end.
fresh
rc=0; (trap '' HUP; exec "$B" --vpi="$L/vpi_world.so" +world=sighup --stop-time=20ns $dumps) >out 2>/dev/null || rc=$?
[ $rc = 0 ] && [ "$(grep -v '^world: ' out)" = "$B:info: simulation stopped by --stop-time @20ns" ] && files_ok
check inherited_sighup_ignored $?
# A delta loop at one time: a request stops it within a bounded number of delta cycles, at the
# end of a delta cycle, with one stop line; the dump holds the time. From outside (the cycle's
# plain path), SIGINT at its default as in a terminal, and from a routine in the loop.
for sig in TERM INT; do
  fresh
  start=$(date +%s%N)
  env --default-signal=INT "$T/fixture_delta" --stop-delta=2147483647 --vcd=o.vcd >out 2>&1 & pid=$!
  caught $pid; kill -$sig $pid; rc=0; wait $pid || rc=$?
  ms=$(( ($(date +%s%N) - start) / 1000000 ))
  want=143; [ $sig = INT ] && want=130
  [ $rc = $want ] && [ "$(cat out)" = "$T/fixture_delta:info: simulation stopped @0ms by SIG$sig" ] && files_ok &&
    [ "$(grep '^#' o.vcd | tail -1)" = "#0" ] && [ $ms -lt $(t 2000) ]
  check "delta_loop_$sig" $?
done
rc=0; "$T/fixture_delta" --vpi="$L/vpi_world.so" +world=sigterm +at=first --stop-delta=2147483647 --disp-time >out 2>/dev/null || rc=$?
[ $rc = 143 ] && [ "$(grep -c '^Now is' out)" = 101 ] && [ "$(grep -v '^Now is\|^world: ' out)" = "$T/fixture_delta:info: simulation stopped @0ms by SIGTERM" ]
check delta_loop_routine_term $?

# --- The ends of the process: signals sent from outside, a thread's exit and overflow, exit
# handlers after a fatal error, the design's file at an end at once ---
# A fault signal sent by another process, as kill (SI_USER), sigqueue (SI_QUEUE) or tgkill
# (SI_TKILL) send it, ends the run at once by that signal, its dumps removed and named: it is neither
# taken for the design's fault nor ignored.
send() {
  local n; n=$(kill -l "$2")
  case $1 in
    kill) kill -"$2" "$3" ;;
    queue) py -c 'import ctypes, sys; ctypes.CDLL(None).sigqueue(int(sys.argv[1]), int(sys.argv[2]), ctypes.c_void_p(0))' "$3" $n ;;
    tkill) py -c 'import ctypes, sys; p = int(sys.argv[1]); ctypes.CDLL(None).syscall(234, p, p, int(sys.argv[2]))' "$3" $n ;;
  esac
}
while IFS='|' read -r how sig; do
  fresh
  "$B" --stop-time=10sec $dumps >out 2>err & pid=$!
  # The dumps' declarations are whole (the zwf writer writes nothing before): they are kept.
  until_true $(t 10) eval 'test -s o.zwf && grep -q "^\$enddefinitions" o.vcd'
  send "$how" "$sig" $pid
  reap $pid $(t 10)
  [ $rc = $((128 + $(kill -l $sig))) ] && [ "$(cat out)" = "$B:info: simulation ended at once by SIG$sig" ] &&
    [ "$(cat err)" = "$(printf '%s' "$R" | sed "s|P:|$B:|g; s|\\\\n|\n|g")" ] && ! ls o.fst o.fst.hier >/dev/null 2>&1 &&
    [ "$(tail -c 1 o.vcd | od -An -c | tr -d ' ')" = '\n' ] && files_ok
  check "sent_${how}_$sig" $?
done <<'EOF'
kill|ABRT
kill|ILL
kill|BUS
kill|SEGV
queue|ABRT
tkill|BUS
EOF
# A fault the design's compiled code raises (an access past the end of a file it mapped is
# SIGBUS) is the design's fatal error: its line, the run failed, the dumps complete, the design's
# files whole.
while IFS='|' read -r kind first; do
  fresh
  rc=0; WR_END=$kind WR_END_NS=300 WR_FILES=3 WR_REPORT=0 "$T/fixture_world_random" --stop-time=1000ns \
    --vcd=o.vcd --vcd-nodate --wave=o.zwf >out 2>err || rc=$?
  # The fixture has no signal an FST file takes.
  [ $rc = 1 ] && [ -s o.vcd ] && [ -s o.zwf ] && [ "$(grep -Ev '^(  from: |in process )' out)" = "$T/fixture_world_random:error: $first
$T/fixture_world_random:error: simulation failed" ] && [ ! -s err ] && files_ok &&
    [ "$(cat wr1.txt wr2.txt wr3.txt | wc -l)" = 60 ]
  check "design_fault_$kind" $?
done <<'EOF2'
bus|SIGBUS raised in the design
segv|NULL access dereferenced
EOF2
# An abort on the run's thread outside foreign code (an assertion of the compiled code's own)
# keeps its default action: the design's files keep every line, standard output its reports, and
# the dumps their complete steps.
fresh
rc=0; (ulimit -c 0; WR_END=abort WR_END_NS=300 WR_FILES=3 WR_REPORT=100 exec "$T/fixture_world_random" \
  --stop-time=1000ns --vcd=o.vcd --vcd-nodate --wave=o.zwf) >out 2>err || rc=$?
[ $rc = 134 ] && [ "$(cat out)" = "fx:1:1:@0ms:(report note): wr 0
fx:1:1:@100ns:(report note): wr 100
fx:1:1:@200ns:(report note): wr 200
fx:1:1:@300ns:(report note): wr 300" ] && [ ! -s err ] && files_ok &&
  [ "$(cat wr1.txt wr2.txt wr3.txt | wc -l)" = 60 ]
check design_abort_keeps_files $?
# A plug-in's own thread: its exit under --expect-failure meets no expectation, as the run
# thread's does; a stack overflow there is a fault in another thread like any other.
while IFS='|' read -r name args rc_want out_want err_want outs; do
  fresh
  rc=0; (eval "exec \"\$B\" --vpi=\"\$L/vpi_world.so\" $args $dumps") >out 2>err || rc=$?
  [ "$(grep -c '^world: ' out)" = 1 ] || echo >>err "world line missing"
  state_ok "$name" "$rc_want" "$out_want" "$err_want" "$outs"
done <<'EOF'
step_thread_exit0_expect_failure|+world=thread_exit0 --stop-time=20ns --expect-failure|1||P:info: simulation ended by exit(0) in another thread\n{R}\nP:error: error expected, but none occurred|gone
step_thread_exit3_expect_failure|+world=thread_exit3 --stop-time=20ns --expect-failure|1||P:info: simulation ended by exit(3) in another thread\n{R}\nP:error: error expected, but none occurred|gone
step_thread_overflow|+world=thread_overflow --stop-time=20ns|1||P:error: SIGSEGV raised in another thread\n{R}|gone
EOF
# A plug-in's exit handler that faults after a fatal error is named, status 1, as after a
# normal end: the fatal error's own line, then the fault's.
while IFS='|' read -r name prog args; do
  rc=0; "$prog" --vpi="$L/vpi_bt_fail.so" +fail=atexit $args >out 2>/dev/null || rc=$?
  got=$(grep -v '^  from: ' out | tail -2)
  [ $rc = 1 ] && [ "$(printf '%s\n' "$got" | sed -n 1p | cut -c1-$((${#prog} + 7)))" = "$prog:error:" ] &&
    [ "$(printf '%s\n' "$got" | sed -n 2p)" = "$prog:error: NULL access dereferenced" ]
  check "atexit_fault_after_$name" $?
done <<EOF
generic|$B|-gfoo=1 --stop-time=1ns
psl_report|$T/fixture_psl_directives|--psl-report=/nonexistent/r.json
elaboration|$T/fixture_elab_error|
EOF
# A signal that ends the run at once leaves the design's own file with every line it wrote: the
# run waits in a read of standard input, the file's last lines still in its stream.
for sig in USR1 ALRM QUIT; do
  fresh; mkfifo q; echo hold >mode
  (exec 4>q; until_true $(t 20) test -e done) & writer=$!
  # A background job starts with SIGQUIT ignored: the run gets it at its default, as in a terminal.
  env --default-signal=QUIT "$T/fixture_textio_files" <q >out 2>err & pid=$!
  until_true $(t 10) grep -q '^0 0x0 ' /proc/$pid/syscall
  kill -$sig $pid
  reap $pid $(t 10); touch done; wait $writer; rm -f done mode
  [ $rc = $((128 + $(kill -l $sig))) ] && [ "$(wc -l <t.txt)" = 1000 ] && [ "$(tail -1 t.txt)" = "line 1000" ] &&
    [ "$(cat out)" = "$T/fixture_textio_files:info: simulation ended at once by SIG$sig" ]
  check "at_once_keeps_design_file_$sig" $?
done

fi

finish
