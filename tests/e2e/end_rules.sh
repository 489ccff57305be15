#!/usr/bin/env bash
# The rules of a run's end. A run on its way gets its time after a stop request (a routine that
# computes, an end routine that writes its results), a blocked one is ended at once, also in a
# call on one of the design's files that never returns (a FIFO whose reader stopped taking, one
# nobody opens). One end: after the run's end line, a plug-in thread's exit or a signal says no
# second line, and an exit handler's exit keeps the status decided. A fault in the end routine
# leaves the PSL report to be written. The handler leaves a plug-in's small signal stack before
# it does any work.
. "$(dirname "$0")/lib/check.sh"
B="$(realpath "$1")/test_spi_link1"
F="$(realpath "$1")/tests/fixture_textio_files"
E="$(realpath "$1")/tests/vpi/vpi_end_rules.so"
cd "$work"
ulimit -c 0

# in_call PID NUMBER...: the run's thread waits in one of the system calls NUMBER (1 write,
# 7 poll, 257 openat).
in_call() {
  local l n p=$1; shift
  read -r l 2>/dev/null <"/proc/$p/syscall" || return 1
  for n; do [[ $l == "$n "* ]] && return 0; done
  return 1
}
in_fifo_open() { in_call "$1" 257 && [ "$(<"/proc/$1/wchan")" = wait_for_partner ]; } 2>/dev/null
# start PROGRAM ARGS...: the run in the background, in its own directory's files out and err, with
# the default dispositions a shell's background job would not give it (SIGINT, SIGQUIT).
start() { env --default-signal "$@" >out 2>err </dev/null & pid=$!; }
# reap SECONDS: the run's status in rc; killed when it has not ended within SECONDS (the case
# then fails on its status).
reap() {
  until_true "$1" ended $pid || kill -KILL $pid 2>/dev/null
  rc=0; wait $pid 2>/dev/null || rc=$?
}
# The run's lines, the loader's left out.
run_lines() { grep -Ev '^(loading VPI module|VPI module loaded)' "$1"; }
# ends_ok NAME STATUS STDOUT STDERR: the run's status and lines ("\n" a line break).
ends_ok() {
  local want_out want_err
  with_prog want_out "${3//\\n/$'\n'}" "$prog"
  with_prog want_err "${4//\\n/$'\n'}" "$prog"
  local ok=0
  [ "$rc" = "$2" ] && [ "$(run_lines out)" = "$want_out" ] && [ "$(run_lines err)" = "$want_err" ] || ok=1
  check "$1" $ok
  [ $ok = 0 ] || { echo "  status $rc"; sed 's/^/  out: /' out; sed 's/^/  err: /' err; }
}
# A reader of FIFO $1 that takes nothing, its pipe one page before any writer comes: the design's
# writes to it block.
stalled_reader() {
  mkfifo "$1"
  "$PY" -S - "$1" <<'PY' &
import fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDWR)
fcntl.fcntl(fd, 1031, 4096)  # F_SETPIPE_SZ
open("rd", "w").close()
time.sleep(600)
PY
  reader=$!
  until_true $(t 20) test -e rd
}
reader=

# --- A run on its way: a stop request waits for a routine that computes, and for an end routine
# that computes and then writes its results; the dump is complete ---
rm -rf w && mkdir w && cd w
prog=$B
start "$B" --vpi="$E" +work=routine --stop-time=20ns --vcd=o.vcd --vcd-nodate
until_true $(t 20) test -e working; kill -TERM $pid; reap $(t 30)
ends_ok routine_works_gets_its_time 143 "end_rules: at 12 ns\nend_rules: worked\nP:info: simulation stopped @12ns by SIGTERM" ""
read_back o.vcd >/dev/null
check routine_works_dump_whole $?
cd "$work" && rm -rf w && mkdir w && cd w
start "$B" --vpi="$E" +work=end --stop-time=20ns --vcd=o.vcd --vcd-nodate
until_true $(t 20) test -e working; kill -TERM $pid; reap $(t 30)
ends_ok end_routine_works_gets_its_time 0 "P:info: simulation stopped by --stop-time @20ns\nend_rules: worked" ""
[ "$(<results.txt)" = results ] && read_back o.vcd >/dev/null
check end_routine_writes_its_results $?

# --- A blocked run ends at once, a grace period after the request: a routine or an end routine
# waiting for good, the open of a FIFO nobody opens, a write into a FIFO whose reader stopped
# taking (which keeps what reached it, and the text it still held is named) ---
# name|fixture's mode|arguments|what tells it is blocked|signal, or "go" for the thread|status|stdout|stderr
while IFS='|' read -r name mode args blocked sig rc_want out_want err_want; do
  cd "$work" && rm -rf w && mkdir w && cd w
  prog=$B
  case $mode in
    -) ;;
    fifo) prog=$F; mkfifo f.fifo; echo fifo >mode ;;
    hold) prog=$F; stalled_reader t.txt; echo hold >mode ;;
  esac
  eval "start \"\$prog\" $args"
  case $blocked in
    fifo_open) until_true $(t 20) in_fifo_open $pid ;;
    write) until_true $(t 20) in_call $pid 1 7 ;;
    *) until_true $(t 20) test -e "$blocked" ;;
  esac
  if [ "$sig" = go ]; then touch go; else kill -$sig $pid; fi
  reap $(t 20)
  ends_ok "$name" "$rc_want" "$out_want" "$err_want"
  [ -z "$reader" ] || { kill $reader; wait $reader; } 2>/dev/null
  reader=
done <<'EOF'
routine_blocked_term|-|--vpi="$E" +block=routine --stop-time=20ns|blocked|TERM|143|end_rules: at 12 ns\nP:info: simulation ended at once by SIGTERM|
end_routine_blocked_term|-|--vpi="$E" +block=end --stop-time=20ns|blocked|TERM|143|P:info: simulation stopped by --stop-time @20ns|
fifo_nobody_opens_term|fifo||fifo_open|TERM|143|P:info: simulation ended at once by SIGTERM|
fifo_stalled_write_term|hold||write|TERM|143|P:info: simulation ended at once by SIGTERM|P:error: cannot write t.txt
fifo_stalled_write_usr1|hold||write|USR1|138|P:info: simulation ended at once by SIGUSR1|P:error: cannot write t.txt
fifo_stalled_write_thread_exit0|hold|--vpi="$E" +thread=exit0|write|go|1||P:error: cannot write t.txt\nP:info: simulation ended by exit(0) in another thread
EOF

# A design's file whose text waits in its buffer for a FIFO that is full, its reader taking
# nothing, while the run's thread waits in a read of standard input (a FIFO nobody writes): the
# end at once and the end of a plug-in's thread name it and go on.
# name|signal, or "go" for the thread|status|stdout|stderr
while IFS='|' read -r name sig rc_want out_want err_want; do
  cd "$work" && rm -rf w && mkdir w && cd w
  prog=$F
  mkfifo l1.txt in
  "$PY" -S - <<'PY' &
import fcntl, os, time
fd = os.open("l1.txt", os.O_RDWR)
fcntl.fcntl(fd, 1031, 4096)  # F_SETPIPE_SZ
os.set_blocking(fd, False)
try:
    while True:
        os.write(fd, b"x" * 512)
except BlockingIOError:
    pass
open("rd", "w").close()
time.sleep(600)
PY
  reader=$!
  until_true $(t 20) test -e rd
  echo logs >mode
  env --default-signal "$F" --vpi="$E" +thread=exit3 <>in >out 2>err & pid=$!
  until_true $(t 20) in_call $pid 0
  if [ "$sig" = go ]; then touch go; else kill -$sig $pid; fi
  reap $(t 20)
  ends_ok "$name" "$rc_want" "$out_want" "$err_want"
  { kill $reader; wait $reader; } 2>/dev/null
done <<'EOF'
full_fifo_buffered_thread_exit3|go|3||P:error: cannot write l1.txt\nP:info: simulation ended by exit(3) in another thread
full_fifo_buffered_usr1|USR1|138|P:info: simulation ended at once by SIGUSR1|P:error: cannot write l1.txt
EOF

# --- One end: once the run's end line is out, an exit in a plug-in's thread or a signal while
# the end routine blocks says no second line, and an exit handler's exit(0) keeps the status ---
# name|arguments|signal, or "go" for the thread|status|stdout|stderr
while IFS='|' read -r name args sig rc_want out_want err_want; do
  cd "$work" && rm -rf w && mkdir w && cd w
  prog=$B
  eval "start \"\$B\" --vpi=\"\$E\" $args"
  until_true $(t 20) test -e blocked
  if [ "$sig" = go ]; then touch go; else kill -$sig $pid; fi
  reap $(t 20)
  ends_ok "$name" "$rc_want" "$out_want" "$err_want"
done <<'EOF'
end_blocked_thread_exit3|+block=end +thread=exit3 --stop-time=20ns|go|3|P:info: simulation stopped by --stop-time @20ns|
end_blocked_usr1|+block=end --stop-time=20ns|USR1|138|P:info: simulation stopped by --stop-time @20ns|
end_blocked_quit|+block=end --stop-time=20ns|QUIT|131|P:info: simulation stopped by --stop-time @20ns|
end_blocked_abrt|+block=end --stop-time=20ns|ABRT|134|P:info: simulation stopped by --stop-time @20ns|
EOF
# name|shell's limit|arguments|status|stdout|stderr
while IFS='|' read -r name limit args rc_want out_want err_want; do
  cd "$work" && rm -rf w && mkdir w && cd w
  prog=$B
  rc=0; touch out
  eval "(${limit:+ulimit $limit;} exec timeout -s KILL $(t 20) \"\$B\" --vpi=\"\$E\" +atexit=exit0 $args) 2>err" || rc=$?
  ends_ok "$name" "$rc_want" "$out_want" "$err_want"
done <<'EOF'
atexit_exit0_expect_failure||--stop-time=20ns --expect-failure >out|1|P:info: simulation stopped by --stop-time @20ns\nP:error: error expected, but none occurred|
atexit_exit0_full_stdout||--stop-time=20ns >/dev/full|1||P:error: cannot write STD_OUTPUT
atexit_exit0_file_size_limit|-f 8|--stop-time=1ms --vcd=o.vcd --vcd-nodate >out|1|P:info: simulation stopped by --stop-time @1ms\nP:error: cannot write o.vcd|
EOF

# --- Each output whose write fails is named once, also when standard output failed before the
# line could reach it; the dump is removed ---
# name|dump option|dump file
while IFS='|' read -r name opt file; do
  cd "$work" && rm -rf w && mkdir w && cd w
  prog=$B
  rc=0; touch out
  (ulimit -f 8; exec timeout -s KILL $(t 20) "$B" --stop-time=1ms $opt=$file >/dev/full) 2>err || rc=$?
  ends_ok "$name" 1 "" "P:error: cannot write $file\nP:error: cannot write STD_OUTPUT"
  [ ! -e "$file" ]
  check "${name}_removed" $?
done <<'EOF'
full_stdout_vcd_size_limit|--vcd|o.vcd
full_stdout_vcdgz_size_limit|--vcdgz|o.vcd.gz
full_stdout_zwf_size_limit|--wave|o.zwf
EOF

# A routine's exit, or a plug-in thread's that has called in, is the first end: an exit handler's
# exit after it changes neither its line nor its status.
# name|arguments|status|stdout|stderr
while IFS='|' read -r name args rc_want out_want err_want; do
  cd "$work" && rm -rf w && mkdir w && cd w
  prog=$B
  rc=0
  if [[ $args == *+thread=* ]]; then
    eval "start \"\$B\" --vpi=\"\$E\" $args"
    until_true $(t 20) test -e working
    touch go; reap $(t 20)
  else
    eval "timeout -s KILL $(t 20) \"\$B\" --vpi=\"\$E\" $args >out 2>err" || rc=$?
  fi
  ends_ok "$name" "$rc_want" "$out_want" "$err_want"
  [ -e o.vcd ] || continue
  read_back o.vcd >/dev/null
  check "${name}_dump_whole" $?
done <<'EOF'
routine_exit0_atexit_exit3|+exit=0 +atexit=exit3 --stop-time=20ns --vcd=o.vcd --vcd-nodate|0|end_rules: at 12 ns\nP:info: simulation finished @12ns by exit(0) in foreign code|
routine_exit0_atexit_exit42|+exit=0 +atexit=exit42 --stop-time=20ns|0|end_rules: at 12 ns\nP:info: simulation finished @12ns by exit(0) in foreign code|
routine_exit3_atexit_exit0|+exit=3 +atexit=exit0 --stop-time=20ns --vcd=o.vcd --vcd-nodate|3|end_rules: at 12 ns\nP:info: simulation finished @12ns by exit(3) in foreign code|
routine_exit0_atexit_exit3_expect_failure|+exit=0 +atexit=exit3 --stop-time=20ns --expect-failure|1|end_rules: at 12 ns\nP:info: simulation finished @12ns by exit(0) in foreign code\nP:error: error expected, but none occurred|
thread_exit0_atexit_exit3|+work=routine +secs=60 +thread=inexit0 +atexit=exit3 --stop-time=20ns|0|end_rules: at 12 ns|P:info: simulation ended by exit(0) in another thread
thread_exit5_atexit_exit0|+work=routine +secs=60 +thread=inexit5 +atexit=exit0 --stop-time=20ns|5|end_rules: at 12 ns|P:info: simulation ended by exit(5) in another thread
EOF

# --- A fault or an abort in the end routine: a fatal error, and the PSL report the run's end had
# yet to write is written whole ---
for kind in abort null; do
  cd "$work" && rm -rf w && mkdir w && cd w
  rc=0; timeout -s KILL $(t 20) "$B" --vpi="$(dirname "$E")/vpi_world.so" +world=$kind +at=end --stop-time=20ns \
    --psl-report=p.json >out 2>&1 || rc=$?
  [ $rc = 1 ] && py - p.json <<'PY'
import json, sys
json.load(open(sys.argv[1]))["summary"]
PY
  check end_routine_${kind}_psl_report_written $?
done

# --- A plug-in's signal stack of 4 KiB on the run's thread: a request's handler, and the end at
# once of a blocked run, leave it first ---
cd "$work" && rm -rf w && mkdir w && cd w
prog=$B
start "$B" --vpi="$E" +altstack=4 +block=routine --stop-time=20ns
until_true $(t 20) test -e blocked; kill -TERM $pid; reap $(t 20)
ends_ok small_sigstack_blocked_term 143 "end_rules: at 12 ns\nP:info: simulation ended at once by SIGTERM" ""
cd "$work" && rm -rf w && mkdir w && cd w
start "$B" --vpi="$E" +altstack=4 +work=routine --stop-time=20ns
until_true $(t 20) test -e working; kill -INT $pid; reap $(t 30)
ends_ok small_sigstack_int_stop 130 "end_rules: at 12 ns\nend_rules: worked\nP:info: simulation stopped @12ns by SIGINT" ""

finish
