#!/usr/bin/env bash
# Standard output as a plug-in's C library has it: stdout on descriptor 1 for an embedded
# interpreter, a reopen, the descriptor's own calls; a reader that goes away; the dispositions a
# plug-in's child starts with; the run's trace lines beside a printing thread. Each case checks
# the status, the lines printed and every file.
# world_stdout.sh BUILD
. "$(dirname "$0")/lib/check.sh"
B="$(realpath "$1")/test_spi_link1"
L="$(realpath "$1")/tests/vpi"
S="$L/vpi_stdio.so"
O="$L/vpi_stdout.so"
LIB="$(dirname "$(realpath "$0")")/lib"
cd "$work"
# text VAR TEXT: TEXT in VAR, each "P:" read as "$B:", final line breaks dropped.
text() { with_prog "$1" "$2" "$B"; }
# The loader's own lines on standard error.
loader_only() { [ -z "$(grep -Ev '^(loading VPI module|VPI module loaded)' "$1")" ]; }
stop_at() { echo "$B:info: simulation stopped by --stop-time @$1"; }

# --- stdout is the C library's stream on descriptor 1 ---
# An embedded Python builds sys.stdout on fileno(stdout): print() reaches descriptor 1, in
# order with the run's text.
rc=0; "$B" --vpi="$L/vpi_pyembed.so" --stop-time=20ns >out 2>err || rc=$?
text want "python: fileno 1
$(stop_at 20ns)
python: at the end"
[ $rc = 0 ] && [ "$(<out)" = "$want" ] && loader_only err
check stdout_python_print $?
# isatty, fstat, dup and dup2 on fileno(stdout), and vpi_printf, fflush, then write(2) on it.
for dest in file pipe; do
  rc=0
  if [ $dest = file ]; then "$B" --vpi="$S" +stdio=fd --stop-time=20ns >out 2>err || rc=$?
  else "$B" --vpi="$S" +stdio=fd --stop-time=20ns 2>err | cat >out; rc=${PIPESTATUS[0]}; fi
  text want "fd checks ok
fd a
fd b
fd c
$(stop_at 20ns)"
  [ $rc = 0 ] && [ "$(<out)" = "$want" ] && loader_only err
  check stdout_fd_calls_$dest $?
done
# freopen: the plug-in's text after it goes to the file, and so does the run's, which writes
# descriptor 1, the file's now.
fresh
rc=0; "$B" --vpi="$S" +stdio=freopen --disp-time --stop-time=10ns >out 2>err || rc=$?
text want_out "Now is 0ms +0
Now is 5ns +0
before the reopen"
text want_log "to the log
Now is 5ns +1
Now is 10ns +0
Now is 10ns +1
$(stop_at 10ns)
at the end"
[ $rc = 0 ] && [ "$(<out)" = "$want_out" ] && [ "$(<plugin.log)" = "$want_log" ] &&
  loader_only err
check stdout_freopen_file $?

# --- A reader that goes away: the run stops soon, its outputs complete ---
# With a clock of 10 s to go, the first write that finds the reader gone stops the run.
fresh
rc=0; timeout -s KILL $(t 20) "$B" --disp-time --stop-time=10sec --vcd=o.vcd --vcd-nodate 2>err | head -1 >first
rc=${PIPESTATUS[0]}
[ "$rc" = 1 ] && [ "$(<err)" = "$B:error: cannot write STD_OUTPUT" ] && [ "$(<first)" = "Now is 0ms +0" ] &&
  py "$LIB/vcd_values.py" o.vcd times >/dev/null 2>&1
check stdout_reader_gone_stops $?

# Every output on standard output, and the plug-in's text through each of its ways, with a clock
# of 10 s to go: the reader gone stops the run at the end of the time step, no stop line.
while IFS='|' read -r name args; do
  rc=0; timeout -s KILL $(t 20) "$B" --stop-time=10sec $args 2>err | head -c 100 >/dev/null
  rc=${PIPESTATUS[0]}
  [ "$rc" = 1 ] && [ "$(grep -Ev '^(loading VPI module|VPI module loaded)' err)" = "$B:error: cannot write STD_OUTPUT" ]
  check "stdout_reader_gone_stops_$name" $?
done <<EOF
vcd_dash|--vcd=-
zwf_dash|--wave=-
vcd_dev_stdout|--vcd=/dev/stdout
vpi_printf|--vpi=$O +stdout=flood +via=vpi
printf|--vpi=$O +stdout=flood +via=printf
vpi_mcd_printf|--vpi=$O +stdout=flood +via=mcd
EOF
# A dump into a FIFO of its own whose reader goes away: the same stop, the failure named.
fresh; mkfifo fifo
head -c 100 fifo >/dev/null & reader=$!
rc=0; timeout -s KILL $(t 20) "$B" --stop-time=10sec --vcd=fifo >out 2>err || rc=$?
wait $reader
text want "P:error: cannot write fifo"
[ "$rc" = 1 ] && [ "$(<out)" = "$want" ] && [ ! -s err ]
check stdout_reader_gone_stops_vcd_fifo $?

# --- A handler without SA_RESTART and a slow reader: every line, in order ---
# The run into a file is the reference: the plug-in's lines through vpi_printf (400 per time
# step, no text of the run's to carry them out) and its printf lines before the run's.
cat >slow.py <<'PY'
import os, sys, time
with open(sys.argv[1], "wb") as out:
    while True:
        b = os.read(0, 4096)
        if not b:
            break
        out.write(b)
        time.sleep(0.0002)
PY
while IFS='|' read -r name args; do
  "$B" --vpi="$O" $args >ref 2>/dev/null
  rc=0; timeout -s KILL $(t 60) "$B" --vpi="$O" $args +alarm 2>err | py slow.py got
  rc=${PIPESTATUS[0]}
  [ "$rc" = 0 ] && cmp -s ref got && loader_only err
  check "stdout_no_restart_slow_reader_$name" $?
done <<'EOF'
vpi_printf|+stdout=flood +via=vpi +burst=400 --stop-time=1000ns
vpi_mcd_printf|+stdout=flood +via=mcd +burst=400 --stop-time=1000ns
printf_before_run_lines|+stdout=flood +via=printf +burst=3 --disp-time --stop-time=3000ns
EOF

# --- A plug-in's own stdout buffer, a stdout it closed ---
rc=0; "$B" --vpi="$O" +stdout=ownbuf --stop-time=3ns >out 2>err || rc=$?
text want "ownbuf line 1
ownbuf line 2
ownbuf line 3
$(stop_at 3ns)"
[ $rc = 0 ] && [ "$(<out)" = "$want" ] && loader_only err
check stdout_plugin_own_buffer $?
# After fclose(stdout), the file the plug-in opens next takes descriptor 1: it holds the plug-in's
# text alone, and the run's goes on to standard output.
for dest in file pipe; do
  fresh
  rc=0
  if [ $dest = file ]; then "$B" --vpi="$O" +stdout=closed --disp-time --stop-time=10ns >out 2>err || rc=$?
  else "$B" --vpi="$O" +stdout=closed --disp-time --stop-time=10ns 2>err | cat >out; rc=${PIPESTATUS[0]}; fi
  text want "Now is 0ms +0
Now is 5ns +0
Now is 5ns +1
Now is 10ns +0
Now is 10ns +1
$(stop_at 10ns)"
  [ $rc = 0 ] && [ "$(<out)" = "$want" ] && [ "$(<plugin.log)" = "to the log" ] && loader_only err
  check stdout_plugin_closed_stdout_$dest $?
done

# --- A plug-in's children start with the dispositions they would have had ---
rc=0; "$B" --vpi="$S" +stdio=child --stop-time=20ns >out 2>err || rc=$?
text want "y
child SIGPIPE default
$(stop_at 20ns)"
[ $rc = 0 ] && [ "$(<out)" = "$want" ] && loader_only err
check stdout_child_dispositions $?

# --- The run's trace lines beside a thread that prints: each whole ---
bad=0
for i in 1 2 3; do
  rc=0; timeout -s KILL $(t 30) "$B" --vpi="$S" +stdio=thread --vpi-trace --stop-time=2us >out 2>/dev/null || rc=$?
  n=$(sed -n 's/^thread lines //p' out)
  [ $rc = 0 ] && [ "$(grep -c '^thread line [0-9]* ok$' out)" = "${n:-none}" ] &&
    [ -z "$(grep -v '^thread line [0-9]* ok$' out | grep -v '^thread lines [0-9]*$' | grep thread)" ] &&
    [ "$(grep -c '^ vpi_get_time (0000000000000000, {mtype=vpiSimTime}) = [0-9]*[a-z]*$' out)" = 2000 ] || bad=1
done
check stdout_trace_lines_whole_beside_thread $bad

# The run's line after a routine's vpi_printf text goes out in one write of its own, whole: each
# write to descriptor 1 ends at a line's end, so that a plug-in thread's write(1) lands between
# lines, never after the first byte of one.
if command -v strace >/dev/null; then
  # The leak check cannot run under ptrace: the checked build's run goes without it here.
  rc=0; ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
    strace -f -qq -s 65536 -e trace=write -e signal=none -o writes.txt "$B" --vpi="$L/vpi_world_random.so" \
    +cb=1 +cbio=vpi --disp-time --stop-time=5ns >out 2>err || rc=$?
  [ $rc = 0 ] && [ "$(grep -c '^cb [0-9]$' out)" = 5 ] && grep -qx "$(stop_at 5ns)" out &&
    [ -z "$(grep -E 'write\(1, ' writes.txt | grep -Ev 'write\(1, ".*\\n", [0-9]+\) += ')" ]
  check stdout_run_line_one_write_after_routine_text $?
fi

# A plug-in's own buffer for stdout of the very size the run gives its own: the fault's report,
# printed into it while the routine runs and written out with no text of the run's after it (the
# failure expected), is the plug-in buffer's text, never the run's unused one (NUL bytes).
rc=0; "$B" --vpi="$L/vpi_world_random.so" +setvbuf=65520 +cb=1 +cbio=vpi +end=fault +end_ns=3 --stop-time=10ns \
  --expect-failure >out 2>err || rc=$?
text want "cb 1
cb 2
P:error: NULL access dereferenced"
[ $rc = 0 ] && [ "$(grep -v '^  from: ' out)" = "$want" ] && loader_only err
check stdout_own_buffer_of_run_size_fault_report $?

# A plug-in's own full buffer for stdout beside a dump on standard output: stdout and the run's
# text both write standard error's file, and the routine's text comes before the run's text that
# follows the routine (a report every 10 ns, the routine's line every 3 ns), on either dump.
F="$(realpath "$1")/tests/fixture_world_random"
for dump in --vcd=- --wave=-; do
  rc=0; WR_FILES=0 WR_REPORT=10 "$F" --vpi="$L/vpi_world_random.so" +cb=3 +cbio=vpi +setvbuf=full \
    --stop-time=29ns $dump >out 2>err || rc=$?
  with_prog want "fx:1:1:@0ms:(report note): wr 0
cb 1
cb 2
cb 3
fx:1:1:@10ns:(report note): wr 10
cb 4
cb 5
cb 6
fx:1:1:@20ns:(report note): wr 20
cb 7
cb 8
cb 9
P:info: simulation stopped by --stop-time @29ns" "$F"
  [ $rc = 0 ] && [ -s out ] && [ "$(grep -Ev '^(loading VPI module|VPI module loaded)' err)" = "$want" ]
  check "stdout_own_buffer_routine_lines_in_order_beside_dump_${dump:2:3}" $?
done

finish
