#!/usr/bin/env bash
# What a fault prints where the handler itself is at risk: a heap that a plug-in broke, caught
# inside malloc (on the run's thread, once the process has threads and its allocator locks, and
# on a plug-in's thread), a fault and a stack overflow in a plug-in's own thread, a fault in a
# plug-in's own signal handler. Each case checks the status, the lines printed (the error once,
# the call stack the handler could take) and that the run's outputs are complete or absent.
. "$(dirname "$0")/lib/check.sh"
B="$(realpath "$1")/test_spi_link1"
L="$(realpath "$1")/tests/vpi"
P="$L/vpi_faults.so"
SRC="$(dirname "$(realpath "$0")")/../vpi/vpi_faults.c"
sanitized=0
grep -q '^ZELK_SANITIZE:BOOL=ON' "$1/CMakeCache.txt" && sanitized=1
# A run that hangs is a failure too: it is killed after this many seconds.
limit=20
[ $sanitized = 1 ] && limit=100
cd "$work"
ulimit -c 0

# at MARKER: the plug-in's file and line that carries the marker.
at() { echo "vpi_faults.c:$(grep -n "/\* @$1 \*/\$" "$SRC" | cut -d: -f1)"; }
# run KIND [ARG...]: the run with the plug-in's fault KIND (and its arguments ARG) and two dumps;
# status in rc, streams in out and err, the lines of the C library's own checks left out of err.
run() {
  rm -f o.vcd o.fst o.fst.hier
  rc=0; timeout -s KILL $limit "$B" --vpi="$P" "+fault=$1" "${@:2}" --stop-time=20ns --vcd=o.vcd --fst=o.fst >out 2>err.raw || rc=$?
  # The sanitizer warns once of the handler's switch to the thread's own signal stack.
  grep -Ev '^(loading VPI module|VPI module loaded)|^malloc\(\)|^free\(\)|^==[0-9]+==WARNING: ASan .*(makecontext|swapcontext)' err.raw >err
}
removed="$B:error: removed incomplete o.fst
$B:error: removed incomplete o.fst.hier"
# The FST removed; the VCD whole up to its last step before the fault at 5 ns, as a clean run's.
"$B" --stop-time=20ns --vcd=ref.vcd --vcd-nodate >/dev/null 2>&1
no_outputs() {
  ! ls o.fst o.fst.hier >/dev/null 2>&1 && [ "$(sed '/^\$date/,/^\$end/d' o.vcd)" = "$(sed -n '/^#5000000$/q; p' ref.vcd)" ]
}
# frames FILE LINE: the "  from: " lines that follow line LINE of FILE.
frames() { awk -v n="$2" 'NR > n && /^  from: / { print; next } NR > n { exit }' "$1"; }

# --- A heap broken by a plug-in, caught inside malloc: the error once, the frames named from the
# symbol tables (the symboliser would allocate), no output left half written, no hang ---
# The checked build's allocator is the sanitizer's own, which reports a broken heap itself.
if [ $sanitized = 1 ]; then
  echo "skipped: heap rows (the sanitizer's allocator replaces the C library's)"
else
  while IFS='|' read -r kind line caller allocating; do
    run "$kind"
    want_line="$B:error: $line"
    # The line once, on the stream where it belongs; the plug-in's frames last in the listing.
    n=$(grep -c -x -F "$want_line" out "$work/err" | awk -F: '{ s += $2 } END { print s }')
    where=$([ "$caller" = in_thread ] && echo err || echo out)
    ln=$(grep -n -x -F "$want_line" $where | cut -d: -f1 | head -1)
    # Their positions, from the line tables, are backtrace.sh's to check.
    tail2=$(frames $where "${ln:-0}" | tail -2 | sed 's/ at [^ ]*:[0-9]*$//')
    if [ "$where" = err ]; then want_err="$want_line"; else want_err=""; fi
    got_err=$(grep -v '^  from: ' err | grep -v -x -F "$want_line")
    [ $rc = 1 ] && [ "$n" = 1 ] && [ "$tail2" = "  from: $allocating
  from: $caller" ] && [ "$got_err" = "$removed" ] && no_outputs &&
      [ "$(grep -v '^  from: \|^faults: ' out | grep -v -x -F "$want_line")" = "" ]
    check "heap_in_malloc_$kind" $?
  done <<'EOF'
heap|SIGABRT raised in foreign code|at_5ns|allocate_after
heap_threads|SIGABRT raised in foreign code|at_5ns|allocate_after
thread_heap|SIGABRT raised in another thread|in_thread|allocate_after
static_heap|SIGABRT raised in foreign code|at_5ns|allocate_static
EOF
  # Caught later, by the simulator's own allocation as it closes the FST after the stop: the
  # stop line, the error once, the VCD closed before it complete, the FST removed.
  run late_heap
  [ $rc = 1 ] && [ "$(grep -v '^  from: ' out)" = "faults: late_heap at 5 ns
$B:info: simulation stopped by --stop-time @20ns
$B:error: SIGABRT raised in foreign code" ] && [ "$(cat err)" = "$B:error: removed incomplete o.fst
$B:error: removed incomplete o.fst.hier" ] && [ ! -e o.fst ] && [ ! -e o.fst.hier ] &&
    cmp -s <(sed '/^\$date/,/^\$end/d' o.vcd) ref.vcd
  check heap_caught_by_simulator $?
fi

# --- A plug-in that gives the thread a signal stack of its own, too small for a report: the
# fault is reported as with the simulator's own stack, and the dumps are kept ---
if [ $sanitized = 1 ]; then
  # Past the handler's switch of stacks the sanitizer's record of the stack is wrong, and it
  # reports the next store of the run's own as a fault of its own.
  echo "skipped: rows of a plug-in's own signal stack (the sanitizer does not follow a switch of stacks)"
else
for kib in 16 64 128; do
  run altstack "+altstack=$kib"
  [ $rc = 1 ] && [ "$(cat out)" = "faults: altstack at 5 ns
$B:error: NULL access dereferenced
  from: null_write at $(at thread-null)
  from: at_5ns at $(at altstack-call)
$B:error: simulation failed" ] && [ "$(cat err)" = "" ] && fst2vcd o.fst >/dev/null 2>&1 && [ -s o.vcd ]
  check "plugin_signal_stack_$kib" $?
done
# A signal stack of a few KiB, down to 1 KiB above the kernel's signal frame ("tight"), given
# to the run's thread in a routine or to a plug-in's thread that called in: the handler moves
# to the thread's own signal stack before any deep work, and the report is as above. Below the
# plug-in's stack lies an inaccessible page: an overrun faults at once, with no report.
S_SRC="$(dirname "$SRC")/vpi_small_sigstack.c"
s_at() { echo "vpi_small_sigstack.c:$(grep -n "/\* @$1 \*/\$" "$S_SRC" | cut -d: -f1)"; }
for kib in 4 tight; do
  P="$L/vpi_small_sigstack.so" run none +where=routine "+kib=$kib"
  [ $rc = 1 ] && [ "$(cat out)" = "small_sigstack: routine at 5 ns
$B:error: NULL access dereferenced
  from: small_null_write at $(s_at null)
  from: small_at_5ns at $(s_at routine-call)
$B:error: simulation failed" ] && [ "$(cat err)" = "" ] && fst2vcd o.fst >/dev/null 2>&1 && [ -s o.vcd ]
  check "plugin_small_signal_stack_$kib" $?
  P="$L/vpi_small_sigstack.so" run none +where=thread "+kib=$kib"
  [ $rc = 1 ] && [ "$(cat out)" = "small_sigstack: thread at 5 ns" ] && [ "$(cat err)" = "$B:error: SIGSEGV raised in another thread
  from: small_null_write at $(s_at null)
  from: small_in_thread at $(s_at thread-call)
$removed" ] && no_outputs
  check "plugin_thread_small_signal_stack_$kib" $?
done
# The same with an embedded Python whose fault handler is enabled: the interpreter's report on
# standard error, then the run's; the listing ends with the plug-in's frames.
PY_PLUGIN="$L/vpi_altstack_python.so"
PY_SRC="$(dirname "$SRC")/vpi_altstack_python.c"
py_at() { echo "vpi_altstack_python.c:$(grep -n "/\* @$1 \*/\$" "$PY_SRC" | cut -d: -f1)"; }
if [ ! -e "$PY_PLUGIN" ]; then
  echo "skipped: embedded Python (the interpreter's development files were not found at the build)"
else
  P="$PY_PLUGIN" run none
  ln=$(grep -n -x -F "$B:error: NULL access dereferenced" out | cut -d: -f1)
  [ $rc = 1 ] && [ "$(head -1 out)" = "python: fault at 5 ns" ] && [ "$(frames out "${ln:-0}" | tail -2)" = "  from: null_write at $(py_at null)
  from: at_5ns at $(py_at call)" ] && [ "$(tail -1 out)" = "$B:error: simulation failed" ] &&
    grep -q -x 'Fatal Python error: Segmentation fault' err && fst2vcd o.fst >/dev/null 2>&1 && [ -s o.vcd ]
  check python_fault_handler $?
fi
fi

# --- A fault in a plug-in's own thread that called in: the same listing as on the run's thread,
# on standard error after the line, the thread's start left out ---
run thread
[ $rc = 1 ] && [ "$(cat out)" = "faults: thread at 5 ns" ] && [ "$(cat err)" = "$B:error: SIGSEGV raised in another thread
  from: null_write at $(at thread-null)
  from: in_thread at $(at thread-call)
$removed" ] && no_outputs
check thread_fault_stack $?
# A stack overflow there: the recursion's frames, as many as the listing holds.
run thread_overflow
overflow_at=$(at thread-overflow)
awk -v head="$B:error: SIGSEGV raised in another thread" -v frame="  from: recurse at ${overflow_at%:*}:" '
  NR == 1 { ok = $0 == head; next } /^  from: / { n++; last = $0; ok = ok && (index($0, frame) == 1 || n > 8); next }
  END { exit !(ok && n > 8 && n <= 33 && last == "  from: [callers beyond the 32 frames captured]") }' err && [ "$(grep -v '^  from: ' err | tail -n +2)" = "$removed" ] &&
  [ $rc = 1 ] && no_outputs
check thread_overflow_stack $?

# --- A fault in a plug-in's own signal handler: the handler's frame, then the frames its signal
# interrupted; no signal trampoline among them ---
run handler
ln=$(grep -n -x -F "$B:error: NULL access dereferenced" out | cut -d: -f1)
frames out "${ln:-0}" >listing
[ $rc = 1 ] && [ "$(head -1 listing)" = "  from: on_usr1 at $(at handler-null)" ] &&
  [ "$(grep -c -x -F "  from: at_5ns at $(at handler-raise)" listing)" = 1 ] &&
  ! grep -q 'restore_rt\|sigreturn\|unknown caller' listing && [ "$(tail -1 out)" = "$B:error: simulation failed" ]
check handler_fault_no_trampoline $?

finish
