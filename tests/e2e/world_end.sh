#!/usr/bin/env bash
# What a user sees after each way a run ends: the status, the last lines, and what each file
# holds. A plug-in's exit after the run's own outcome (a failure, a stop), a plug-in thread's end
# with a PSL report or with the design's files open (more of them than any fixed table), a
# signal while a fatal error ends the run, an abort under --expect-failure in a routine and in a
# thread, and the dumps written to pipes that a plug-in's signals interrupt or that were left
# non-blocking.
. "$(dirname "$0")/lib/check.sh"
B="$(realpath "$1")/test_spi_link1"
T="$(realpath "$1")/tests"
L="$(realpath "$1")/tests/vpi"
E="$L/vpi_end_world.so"
[ $slow = 1 ] || limit_runs 120
ulimit -c 0
# Each row runs in a folder of its own (fresh); what several rows compare with is made here.
refs="$work/refs"
mkdir "$refs"

# in_call PID NUMBER [FD]: the run's thread waits in system call NUMBER (0 read, 1 write), on
# descriptor FD when given.
# A write waits for a full pipe's room in poll (7).
in_call() {
  local l
  read -r l 2>/dev/null <"/proc/$1/syscall" && [[ $l == "$2 ${3:+0x$3 }"* || ($2 == 1 && $l == "7 "*) ]]
}
# One SIGTERM to the run $pid, which is killed if it has not ended within $1 seconds (the case
# then fails on its time and its status): its status in rc, the milliseconds it took in took.
term_timed() {
  local start=$(date +%s%N)
  kill -TERM $pid
  until_true "$1" ended $pid || kill -KILL $pid 2>/dev/null
  rc=0; wait $pid || rc=$?
  took=$((($(date +%s%N) - start) / 1000000))
}
# Each dump complete (read back by its own reader) or absent.
files_ok() {
  local ok=0 f reads=()
  for f in o.vcd o.zwf; do [ ! -e $f ] || reads+=($f); done
  [ ${#reads[@]} = 0 ] || read_back "${reads[@]}" >/dev/null || ok=1
  [ ! -e o.fst ] || timeout 20 fst2vcd o.fst >/dev/null 2>&1 || ok=1
  for f in o.fst.hier o.fst.pak; do [ ! -e $f ] || ok=1; done
  return $ok
}
dumps="--vcd=o.vcd --vcd-nodate --wave=o.zwf --fst=o.fst"
# The run's lines: the plug-in's own, call stacks and the loader's lines left out.
run_lines() { grep -Ev '^end_world: |^  from: |^in process |^(loading VPI module|VPI module loaded)' "$1"; }
# ends_ok NAME STATUS STDOUT STDERR OUTPUTS: the run whose status is $rc and whose streams are in
# out and err; OUTPUTS "kept" (each dump there and complete), "gone" (none left) or "none".
ends_ok() {
  local ok=0 want_out want_err
  with_prog want_out "${3//\\n/$'\n'}" "$prog"
  with_prog want_err "${4//\\n/$'\n'}" "$prog"

  [ "$rc" = "$2" ] && [ "$(run_lines out)" = "$want_out" ] && [ "$(run_lines err)" = "$want_err" ] && files_ok || ok=1
  [ "$5" != kept ] || { [ -s o.vcd ] && [ -s o.zwf ]; } || ok=1
  [ "$5" != gone ] || ! ls o.* >/dev/null 2>&1 || ok=1
  check "$1" $ok
}

# --- The run's outcome stands: a plug-in's exit(0) in its end routine turns no failure into a
# success and no stop into a finish; a non-zero exit keeps its status ---
# name|program|arguments|status|stdout|stderr|outputs
while IFS='|' read -r name prog args rc_want out_want err_want outs; do
  fresh
  eval "prog=$prog"
  rc=0; eval "bounded \"\$prog\" --vpi=\"\$E\" $args" >out 2>err || rc=$?
  ends_ok "outcome_$name" "$rc_want" "$out_want" "$err_want" "$outs"
done <<'EOF'
abort_exit0|$B|+fail=abort +end_exit=0 --stop-time=20ns $dumps|1|P:error: SIGABRT raised in foreign code\nP:error: simulation failed||kept
abort_exit0_expect_failure|$B|+fail=abort +end_exit=0 --stop-time=20ns --expect-failure $dumps|0|P:error: SIGABRT raised in foreign code||kept
abort_exit3|$B|+fail=abort +end_exit=3 --stop-time=20ns $dumps|1|P:error: SIGABRT raised in foreign code\nP:error: simulation failed||kept
null_exit0|$T/fixture_fault_null|+end_exit=0 --stop-time=20ns|1|P:error: NULL access dereferenced\nP:error: simulation failed||none
div_exit0|$T/fixture_fault_div|+end_exit=0 --stop-time=20ns|1|P:error: overflow detected\nP:error: simulation failed||none
term_exit0|$B|+fail=term +end_exit=0 --stop-time=20ns $dumps|143|P:info: simulation stopped @12ns by SIGTERM||kept
term_exit0_expect_failure|$B|+fail=term +end_exit=0 --stop-time=20ns --expect-failure $dumps|143|P:info: simulation stopped @12ns by SIGTERM||kept
EOF

# --- One end line, the first end's verdict: once the run is over (finished, stopped, failed,
# interrupted), an end routine's exit(N) adds no end line and changes only a success with
# status 0; a routine's exit(N) ends the run, and an end routine's exit within that end leaves
# its status, its expectation and its outputs, the PSL report written ---
# name|arguments|status|stdout|outputs
while IFS='|' read -r name args rc_want out_want outs; do
  fresh
  prog=$B
  rc=0; eval "bounded \"\$B\" --vpi=\"\$E\" $args --psl-report=r.json" >out 2>err || rc=$?
  ok=0
  py - r.json <<'PY' || ok=1
import json, sys
json.load(open(sys.argv[1]))["summary"]
PY
  check "one_end_${name}_psl" $ok
  ends_ok "one_end_$name" "$rc_want" "$out_want" "" "$outs"
done <<'EOF'
stop_time_exit3|+end_exit=3 --stop-time=20ns $dumps|3|P:info: simulation stopped by --stop-time @20ns|kept
stop_time_exit0_expect_failure|+end_exit=0 --stop-time=20ns --expect-failure $dumps|1|P:info: simulation stopped by --stop-time @20ns\nP:error: error expected, but none occurred|kept
stop_delta_exit3|+end_exit=3 --stop-delta=1 $dumps|3|P:info: simulation stopped @120ns by --stop-delta=1|kept
term_exit3|+fail=term +end_exit=3 --stop-time=20ns $dumps|143|P:info: simulation stopped @12ns by SIGTERM|kept
routine_exit3_end_exit0|+fail=exit3 +end_exit=0 --stop-time=20ns $dumps|3|P:info: simulation finished @12ns by exit(3) in foreign code|kept
routine_exit3_end_exit0_expect_failure|+fail=exit3 +end_exit=0 --stop-time=20ns --expect-failure $dumps|1|P:info: simulation finished @12ns by exit(3) in foreign code\nP:error: error expected, but none occurred|kept
routine_exit0_end_exit5|+fail=exit0 +end_exit=5 --stop-time=20ns $dumps|5|P:info: simulation finished @12ns by exit(0) in foreign code|kept
EOF

# The run's text a full disk took nothing of is lost before the end routine's exit(3): the run's
# status 1 stands, the loss named once.
fresh
prog=$B
rc=0; bounded "$B" --vpi="$E" +end_exit=3 --stop-time=100us --disp-time $dumps >/dev/full 2>err || rc=$?
: >out
ends_ok one_end_lost_text_exit3 1 "" "P:error: cannot write STD_OUTPUT" kept
# The reader of a dump on standard output gone, the run's failure is said before the end
# routine's exit: under --expect-failure the exit meets the expectation no more than the run's
# own end would have (no "error expected, but none occurred"), status 1.
for code in 0 3; do
  fresh
  bounded "$B" --vpi="$E" +end_exit=$code --stop-time=10ms --expect-failure --vcd=- --vcd-nodate --wave=o.zwf \
    --fst=o.fst 2>err | head -c 100 >/dev/null
  rc=${PIPESTATUS[0]}
  : >out
  ends_ok one_end_reader_gone_exit${code}_expect_failure 1 "" "P:error: cannot write STD_OUTPUT" ""
done

# --- One stop request ends a blocked run: a routine that waits for good, an end routine that
# does, or the run's own write into a pipe nobody reads. What the end cannot complete is removed
# and named; what is complete stays ---
# name|arguments|status|stdout|stderr|outputs
while IFS='|' read -r name args rc_want out_want err_want outs; do
  fresh; mkfifo p
  prog=$B
  exec 3<>p
  eval "exec \"\$B\" --vpi=\"\$E\" $args" >out 2>err & pid=$!
  watch $pid
  # Blocked for good: a routine in pause (34) or sigsuspend (130); the run's own write into the
  # pipe that nobody reads once the pipe is full.
  case $args in
    *+block=*) until_true $(t 10) eval 'in_call $pid 34 || in_call $pid 130' ;;
    *) until_true $(t 10) waits_for_room $pid p ;;
  esac
  term_timed $(t 5)
  unwatch
  exec 3<&-
  [ $took -lt $(t 3000) ]
  check "blocked_${name}_ends_in_time" $?
  ends_ok "blocked_$name" "$rc_want" "$out_want" "$err_want" "$outs"
done <<'EOF'
routine|+block=routine --stop-time=20ns $dumps|143|P:info: simulation ended at once by SIGTERM|P:error: removed incomplete o.fst\nP:error: removed incomplete o.fst.hier|none
end_routine|+block=end --stop-time=20ns $dumps|143|P:info: simulation stopped by --stop-time @20ns||kept
end_routine_expect_failure|+block=end --stop-time=20ns --expect-failure $dumps|143|P:info: simulation stopped by --stop-time @20ns||kept
end_routine_full|+block=end --stop-time=20ns --disp-time $dumps >/dev/full|143||P:error: cannot write STD_OUTPUT|kept
own_write|--stop-time=10sec --vcd=p|143|P:info: simulation ended at once by SIGTERM|P:error: cannot write p|none
EOF

# --- A run that takes its stop slowly but surely is not blocked: a dump that drains into a slow
# reader for longer than the deadline, before the end of the step and in the completion, is
# completed, with the stop line ---
fresh; mkfifo p
bounded "$PY" -S - p o.vcd <<'PY' &
import sys, time
with open(sys.argv[1], "rb") as f, open(sys.argv[2], "wb") as o:
    while True:
        b = f.read(512)
        if not b:
            break
        o.write(b)
        time.sleep(0.02)
PY
reader=$!
"$B" --stop-time=10sec --vcd=p --vcd-nodate >out 2>err & pid=$!
watch $pid
# The pipe full, the run waits for the reader.
until_true $(t 10) waits_for_room $pid p
term_timed $(t 20)
unwatch
wait $reader
[ $rc = 143 ] && [ $took -gt 1000 ] && grep -Eqx "$B:info: simulation stopped @[0-9]+[a-z]+ by SIGTERM" out && [ ! -s err ] && read_back o.vcd >/dev/null
check slow_drain_after_term_completes $?

# --- A plug-in thread's end with a PSL report: the report, not written yet, is removed and
# named as the dumps are ---
# name|thread|status|stderr
while IFS='|' read -r name kind rc_want err_want; do
  fresh
  prog=$B
  rc=0; bounded "$B" --vpi="$E" +thread=$kind --stop-time=20ns --psl-report=r.json $dumps >out 2>err || rc=$?
  ok=0
  [ ! -e r.json ] || ok=1
  check "psl_thread_${name}_absent" $ok
  ends_ok "psl_thread_$name" "$rc_want" "" "$err_want" none
done <<'EOF'
exit0|exit0|1|P:info: simulation ended by exit(0) in another thread\nP:error: removed incomplete o.fst\nP:error: removed incomplete o.fst.hier\nP:error: removed incomplete r.json
abort|abort|1|P:error: SIGABRT raised in another thread\nP:error: removed incomplete o.fst\nP:error: removed incomplete o.fst.hier\nP:error: removed incomplete r.json
EOF

# The same end the moment the report exists, the run's thread held where it then is: within the
# report's creation, which the end knows of from its start.
fresh
prog=$B
rc=0; bounded "$B" --vpi="$E" +thread=abort +when=made:r.json --stop-time=20ns --psl-report=r.json $dumps >out 2>err || rc=$?
ok=0
[ ! -e r.json ] || ok=1
check psl_thread_abort_made_absent $ok
ends_ok psl_thread_abort_made 1 "" 'P:error: SIGABRT raised in another thread\nP:error: removed incomplete o.vcd\nP:error: removed incomplete o.zwf\nP:error: removed incomplete o.fst\nP:error: removed incomplete o.fst.hier\nP:error: removed incomplete r.json' gone
# And a SIGQUIT there, on the run's thread itself.
fresh
rc=0; bounded env --default-signal=QUIT "$B" --vpi="$E" +thread=quit +when=made:r.json --stop-time=20ns --psl-report=r.json $dumps >out 2>err || rc=$?
ends_ok psl_quit_made 131 'P:info: simulation ended at once by SIGQUIT' 'P:error: removed incomplete o.vcd\nP:error: removed incomplete o.zwf\nP:error: removed incomplete o.fst\nP:error: removed incomplete o.fst.hier\nP:error: removed incomplete r.json' gone

# --- The design's files keep every line they were given, however the process ends: 71 files
# open for writing, the last lines of each still in its stream, while the run waits in a read of
# standard input. A plug-in's thread ends it (exit, abort, fault), or a signal from outside ---
# logs_ok: t.txt holds its 1000 lines, each lN.txt its line.
logs_ok() {
  local i
  [ "$(wc -l <t.txt)" = 1000 ] && [ "$(tail -1 t.txt)" = "line 1000" ] || return 1
  for ((i = 1; i <= 70; i++)); do [ "$(<l$i.txt)" = "log $i" ] || return 1; done
}
# name|thread or signal|status|stderr
F="$T/fixture_textio_files"
while IFS='|' read -r name what rc_want out_want err_want; do
  fresh; mkfifo q; echo logs >mode
  (exec 4>q; until_true $(t 20) test -e done) & writer=$!
  case $what in
    thread_*) env --default-signal=QUIT "$F" --vpi="$E" +thread=${what#thread_} +when=read <q >out 2>err & pid=$!
       watch $pid ;;
    *) env --default-signal=QUIT "$F" <q >out 2>err & pid=$!
       watch $pid
       until_true $(t 10) in_call $pid 0 0
       kill -$what $pid ;;
  esac
  rc=0; wait $pid || rc=$?; unwatch; touch done; wait $writer; rm -f done mode
  prog=$F
  ok=0; logs_ok || ok=1
  check "design_files_${name}_kept" $ok
  ends_ok "design_files_$name" "$rc_want" "$out_want" "$err_want" none
done <<'EOF'
thread_exit0|thread_exit0|0||P:info: simulation ended by exit(0) in another thread
thread_abort|thread_abort|1||P:error: SIGABRT raised in another thread
thread_fault|thread_null|1||P:error: SIGSEGV raised in another thread
at_once_xcpu|XCPU|152|P:info: simulation ended at once by SIGXCPU|
at_once_quit|QUIT|131|P:info: simulation ended at once by SIGQUIT|
EOF

# --- A design's file on a full disk when a plug-in's thread ends the process: the lines it could
# not write are named, and the status is no success ---
fresh; mkfifo q; echo logs >mode; ln -s /dev/full l1.txt
(exec 4>q; until_true $(t 20) test -e done) & writer=$!
env --default-signal=QUIT "$F" --vpi="$E" +thread=exit0 +when=read <q >out 2>err & pid=$!
watch $pid
rc=0; wait $pid || rc=$?; unwatch; touch done; wait $writer; rm -f done mode
prog=$F
ends_ok design_file_full_thread_exit0 1 "" "P:error: cannot write l1.txt\nP:info: simulation ended by exit(0) in another thread" none

# --- A signal while a failed run ends (in a plug-in's exit handler): the failure's lines alone,
# then the end at once by that signal ---
# name|exit handler|status|stdout
while IFS='|' read -r name sig rc_want out_want; do
  fresh
  prog=$T/fixture_fault_null
  rc=0; bounded env --default-signal=QUIT "$prog" --vpi="$E" +atexit=$sig --stop-time=20ns >out 2>err || rc=$?
  ends_ok "fatal_then_$name" "$rc_want" "$out_want" "" none
done <<'EOF'
quit|quit|131|P:error: NULL access dereferenced\nP:error: simulation failed
term_twice|term2|143|P:error: NULL access dereferenced\nP:error: simulation failed
EOF

# --- A signal while a fatal error is reported (its lines, then its call stack, which takes longest
# to name): the report whole, as a run left alone makes it, and no line of the signal's own. A
# signal that ends at once ends the process by itself once the report is made; a first request
# leaves the failure's end and status. "term_held": a request whose second passes while the
# report waits for its reader: the process ends at once once the report is made. The diagnostics go to standard error, unbuffered,
# with the dump on standard output: a pipe with room for the lines before the report's line
# alone, so that the run waits in the write of that line while the signal comes ---
# name|program|arguments|report's line|signal|status|stderr
while IFS='|' read -r name prog args first sig rc_want err_want; do
  fresh
  eval "prog=$prog"
  eval "argv=($args)"
  bounded "$prog" "${argv[@]}" </dev/null >/dev/null 2>ref
  rc=0; bounded "$PY" -S - "$first" $sig "$prog" "${argv[@]}" >err <<'PY' || rc=$?
import fcntl, os, signal, subprocess, sys, time
first, sig, cmd = sys.argv[1].encode(), sys.argv[2], sys.argv[3:]
before = open("ref", "rb").read()
room = before.rfind(b"\n", 0, before.index(first)) + 1
last = before.rfind(b"\n", 0, room - 1) + 1 if room else 0
r, w = os.pipe()
os.set_blocking(w, False)
size = fcntl.fcntl(w, 1032)  # F_GETPIPE_SZ
# The run polls for room before each line it writes into a pipe, and poll asks for a free page
# (a line that fits the last page's rest goes there): every page full but the last two, the
# next to last with room for the lines before the last one; that one takes the last page, and
# the report's line waits.
page = 4096
filler = b"x" * (size - page - last if room else size)
assert os.write(w, filler) == len(filler)
os.set_blocking(w, True)
def in_call(pid, call):
    try:
        with open("/proc/%d/syscall" % pid) as f:
            return f.read().startswith(call)
    except OSError:
        return False
def writing_stderr(pid):
    # A write into a pipe waits for room in poll (syscall 7), then writes what fits.
    return in_call(pid, "1 0x2 ") or in_call(pid, "7 ")
def until(cond):
    for _ in range(2000):
        if cond():
            return
        time.sleep(0.005)
    sys.exit("timed out")
p = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=w,
                     restore_signals=True, preexec_fn=lambda: signal.signal(signal.SIGQUIT, signal.SIG_DFL))
os.close(w)
if sig == "term_held":
    # A request while the design waits in a read of its standard input; the failure's report
    # then waits for its reader while the request's second passes.
    until(lambda: in_call(p.pid, "0 0x0 "))
    p.send_signal(signal.SIGTERM)
    time.sleep(0.5)
    p.stdin.close()
    until(lambda: writing_stderr(p.pid))
    time.sleep(0.8)
else:
    p.stdin.close()
    until(lambda: writing_stderr(p.pid))
    p.send_signal(getattr(signal, "SIG" + sig))
out = bytearray()
while True:
    b = os.read(r, 65536)
    if not b:
        break
    out += b
sys.stdout.buffer.write(out[len(filler):])
rc = p.wait()
sys.exit(128 - rc if rc < 0 else rc)
PY
  ok=0
  [ "$(grep '^  from: ' err)" = "$(grep '^  from: ' ref)" ] && grep -q '^  from: ' ref || ok=1
  check "fatal_report_${name}_whole" $ok
  : >out  # standard output holds the dump
  ends_ok "fatal_report_$name" "$rc_want" "" "$err_want" none
done <<'EOF'
routine_abort_quit|$B|--vpi=$E +fail=abort --stop-time=20ns --vcd=-|SIGABRT raised in foreign code|QUIT|131|P:error: SIGABRT raised in foreign code
routine_abort_term|$B|--vpi=$E +fail=abort --stop-time=20ns --vcd=-|SIGABRT raised in foreign code|TERM|1|P:error: SIGABRT raised in foreign code\nP:error: simulation failed
assertion_quit|$T/fixture_textio_files|--vcd=-|in process |QUIT|131|../../src/std/v08/textio-body.vhdl:422:5:@0ms:(assertion failure): eof in std.textio.readline\nP:error: assertion failed
assertion_term_held|$T/fixture_textio_files|--vcd=-|in process |term_held|143|../../src/std/v08/textio-body.vhdl:422:5:@0ms:(assertion failure): eof in std.textio.readline\nP:error: assertion failed
EOF

# --- abort() under --expect-failure: the expected failure, in a routine and in a thread alike;
# an output the thread's end removed is lost data, a failure all the same ---
# name|arguments|status|stdout|stderr|outputs
while IFS='|' read -r name args rc_want out_want err_want outs; do
  fresh
  prog=$B
  rc=0; eval "bounded \"\$B\" --vpi=\"\$E\" $args --stop-time=20ns --expect-failure" >out 2>err || rc=$?
  ends_ok "expect_failure_$name" "$rc_want" "$out_want" "$err_want" "$outs"
done <<'EOF'
routine_abort|+fail=abort|0|P:error: SIGABRT raised in foreign code||none
thread_abort|+thread=abort|0||P:error: SIGABRT raised in another thread|none
thread_abort_removes|+thread=abort $dumps|1||P:error: SIGABRT raised in another thread\nP:error: removed incomplete o.fst\nP:error: removed incomplete o.fst.hier|none
EOF

# A plug-in thread's end after standard output took nothing (/dev/full) of a routine's lines,
# whether the run wrote them (vpi_printf) or the C library did (printf): the loss is named and is
# a failure, under --expect-failure too and after an exit(0).
W="$L/vpi_world_random.so"
# name|arguments|stderr
while IFS='|' read -r name args err_want; do
  fresh
  prog=$B
  rc=0; eval "bounded \"\$B\" --vpi=\"\$W\" $args --stop-time=10sec" >/dev/full 2>err || rc=$?
  : >out
  ends_ok "thread_end_lost_text_$name" 1 "" "P:error: cannot write STD_OUTPUT\n$err_want" none
done <<'EOF'
abort_expect_failure_vpi|+cb=1 +cbio=vpi +thend=abort +thend_ms=100 --expect-failure|P:error: SIGABRT raised in another thread
abort_expect_failure_printf|+cb=1 +cbio=printf +thend=abort +thend_ms=100 --expect-failure|P:error: SIGABRT raised in another thread
exit0_vpi|+cb=1 +cbio=vpi +thend=exit0 +thend_ms=100|P:info: simulation ended by exit(0) in another thread
exit0_printf|+cb=1 +cbio=printf +thend=exit0 +thend_ms=100|P:info: simulation ended by exit(0) in another thread
EOF

# --- Dumps into pipes: a plug-in's timer without SA_RESTART interrupts the blocked writes, or the
# pipe was left non-blocking; each dump arrives whole ---
S="$L/vpi_stdout.so"
# Each long enough to fill a pipe: the writes block, then wait for the reader.
cd "$refs"
bounded "$B" --stop-time=40us --vcd=ref.vcd --vcd-nodate >/dev/null 2>&1
bounded "$B" --stop-time=1ms --vcd=ref1ms.vcd --vcd-nodate >/dev/null 2>&1
# A zwf on a pipe has no offsets to seek to: its reference went through a pipe too.
bounded "$B" --stop-time=200us --wave=- 2>/dev/null | cat >ref.zwf
# name|stop time|dump option|reference|reader
while IFS='|' read -r name stop opt ref reader; do
  fresh; mkfifo p
  case $opt in
    *=-*) "$B" --vpi="$S" +stdout=alarm --stop-time=$stop $opt >p 2>err & pid=$! ;;
    *) "$B" --vpi="$S" +stdout=alarm --stop-time=$stop ${opt}p >out 2>err & pid=$! ;;
  esac
  watch $pid
  exec 3<p
  until_true $(t 10) waits_for_room $pid p
  # Blocked: the next few ticks of the timer interrupt the write.
  nap 0.05
  cat <&3 >got; exec 3<&-
  rc=0; wait $pid || rc=$?
  unwatch
  case $reader in
    gz) gzip -t got 2>/dev/null && zcat got >got.vcd && cmp -s got.vcd "$refs/$ref"; same=$? ;;
    *) cmp -s got "$refs/$ref"; same=$? ;;
  esac
  [ $rc = 0 ] && [ $same = 0 ] && ! grep -q 'cannot write' err
  check "pipe_eintr_$name" $?
done <<EOF
vcd_stdout|40us|--vcd=- --vcd-nodate|ref.vcd|
wave_stdout|200us|--wave=-|ref.zwf|
vcd_fifo|40us|--vcd-nodate --vcd=|ref.vcd|
vcdgz_fifo|1ms|--vcd-nodate --vcdgz=|ref1ms.vcd|gz
EOF
# A pipe left non-blocking by the parent: the dump waits for room instead of failing.
for opt in "--vcd=- --vcd-nodate|40us|ref.vcd" "--wave=-|200us|ref.zwf"; do
  ref=${opt##*|} stop=${opt#*|} stop=${stop%|*} opt=${opt%%|*}
  fresh
  rc=0; bounded "$PY" -S - "$B" $opt --stop-time=$stop >got 2>err <<'PY' || rc=$?
import os, subprocess, sys, time
r, w = os.pipe()
os.set_blocking(w, False)
p = subprocess.Popen(sys.argv[1:], stdout=w, stderr=subprocess.DEVNULL)
os.close(w)
# Read once the run found the pipe full: it waits for room in poll(2) (system call 7, or ppoll
# 271), or gave up
# and ended.
def waits(pid):
    try:
        with open("/proc/%d/syscall" % pid) as f:
            return f.read().split(" ")[0] in ("7", "271")
    except OSError:
        return False
while p.poll() is None and not waits(p.pid):
    time.sleep(0.001)
out = bytearray()
while True:
    b = os.read(r, 4096)
    if not b:
        break
    out += b
sys.stdout.buffer.write(out)
sys.exit(p.wait())
PY
  cmp -s got "$refs/$ref" && [ $rc = 0 ]
  check "pipe_nonblocking_${opt%%=*}" $?
done

# An end at once while the run writes into a pipe that is full: the write it interrupted is
# finished up to its last line end once the reader takes again, and a reader that takes nothing
# for the end's wait is left at a line end by the pieces it got, so that what the reader gets
# ends at a line end either way. The run's text and a dump on standard output, by SIGQUIT.
for row in "drain more --vcd=- --vcd-nodate" "drain more --vpi=$L/vpi_world_random.so +cb=1" \
           "stall same --vcd=- --vcd-nodate" "stall same --vpi=$L/vpi_world_random.so +cb=1"; do
  read -r reader want opt <<<"$row"
  fresh
  bounded python3 - "$reader" "$B" $opt --stop-time=$(t 200)us >got <<'PY'
import array, fcntl, os, signal, subprocess, sys, termios, time
r, w = os.pipe()
p = subprocess.Popen(sys.argv[2:], stdout=w, stderr=subprocess.DEVNULL)
os.close(w)
def in_pipe():
    n = array.array("i", [0])
    fcntl.ioctl(r, termios.FIONREAD, n)
    return n[0]
def waits():
    try:
        with open("/proc/%d/syscall" % p.pid) as f:
            return f.read().split()[0] in ("1", "7")  # a write, or poll's wait for room
    except OSError:
        return False
# The pipe full, the run waits for room.
size = fcntl.fcntl(r, 1032)  # F_GETPIPE_SZ
for _ in range(2000):
    if waits() and in_pipe() > size - 4096:
        break
    time.sleep(0.005)
held = in_pipe()
p.send_signal(signal.SIGQUIT)
if sys.argv[1] == "stall":
    p.wait()
time.sleep(0.05)
out = b"".join(iter(lambda: os.read(r, 65536), b""))  # the reader drains it to the end
rc = p.wait()
# More than the pipe held: the interrupted write was finished once the reader took again.
print("%d %s %s" % (rc, "more" if len(out) > held else "same" if len(out) == held else "less",
                    "line end" if out.endswith(b"\n") else "cut"))
PY
  same "at_once_pipe_line_end_${reader}_${opt%%=*}" got "-3 $want line end"
done

# A SIGQUIT the moment the run catches SIGTERM, while it starts: its line already names the
# program and goes where the diagnostics go (standard output's file, or standard error once a
# dump takes standard output, which it then leaves empty), in every run.
at_once_in_start_up() {
  fresh
  bounded python3 - "$B" $((20 / slow)) "$@" <<'PY'
import signal, subprocess, sys
prog, n, args = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
for _ in range(n):
    with open("out", "wb") as out, open("err", "wb") as err:
        p = subprocess.Popen(["env", "--default-signal=QUIT", prog, "--stop-time=10sec"] + args, stdout=out, stderr=err)
        while True:
            try:
                with open("/proc/%d/status" % p.pid) as f:
                    caught = [l for l in f if l.startswith("SigCgt:")]
            except OSError:
                break
            if caught and int(caught[0].split()[1], 16) & (1 << (signal.SIGTERM - 1)):
                break
        p.send_signal(signal.SIGQUIT)
        rc = p.wait()
    print(rc, repr(open("out", "rb").read()), repr(open("err", "rb").read().split(b"\n")[0]))
PY
}
line="$B:info: simulation ended at once by SIGQUIT"
[ "$(at_once_in_start_up | sort -u)" = "-3 b'$line\\n' b''" ]
check at_once_in_start_up_says_its_line $?
# A VCD whose declarations were whole is kept.
[ "$(at_once_in_start_up --vcd=- --vcd-nodate | sed "s/^-3 b'\\\$version.*' b'/-3 b'' b'/" | sort -u)" = "-3 b'' b'$line'" ]
check at_once_in_start_up_beside_stdout_dump $?

finish
