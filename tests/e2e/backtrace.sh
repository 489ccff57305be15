#!/usr/bin/env bash
# Call stacks of fatal errors and of reports at the backtrace severity, on fixture designs whose
# functions carry the link names of compiled VHDL. Expected source lines are those of the @
# markers in the fixture sources.
. "$(dirname "$0")/lib/check.sh"
T="$(realpath "$1")/tests"
F="$(dirname "$(realpath "$0")")/../fixtures"

# line FIXTURE MARKER: the line of the fixture source that carries the marker.
line() { grep -n "// $2\$" "$F/$1" | cut -d: -f1; }
# Frame addresses vary from run to run.
frame_addr_norm='s/^  from: 0x[0-9a-f]{16} /  from: 0x[ADDR] /'

warn='bt.vhd:7:5:@0ms:(assertion warning): w'
warn_stack="  from: work.bt.warn at bt_check.cc:$(line bt_check.cc @warn)
  from: process work.bt(behav).p at bt_check.cc:$(line bt_check.cc @proc-warn)"
check_fail="P:error: bound check failure at bt.vhd:4
in process .bt(behav).p"
check_stack="  from: work.bt.\"<=\" at bt_check.cc:$(line bt_check.cc @check)
  from: process work.bt(behav).p at bt_check.cc:$(line bt_check.cc @proc-check)"
failed='P:error: simulation failed'

expect bt_fatal_stack 1 "$warn
$check_fail
$check_stack
$failed" "" -- "$T/fixture_bt_check"
expect bt_warning_stack 1 "$warn
$warn_stack
$check_fail
$check_stack
$failed" "" -- "$T/fixture_bt_check" --backtrace-severity=warning
expect bt_error_severity_skips_warnings 1 "$warn
$check_fail
$check_stack
$failed" "" -- "$T/fixture_bt_check" --backtrace-severity=error
NORM="$frame_addr_norm" expect bt_addresses 1 "$warn
${warn_stack//  from: /  from: 0x[ADDR] }
$check_fail
${check_stack//  from: /  from: 0x[ADDR] }
$failed" "" -- "$T/fixture_bt_check" --backtrace-addr --backtrace-severity=warning

# The same unit built by clang, linked with the build's run time: the module's address table
# (.debug_aranges) holds the run time's units and not this one, whose frames are placed by the
# unit's own ranges.
C_CHECK="$T/fixture_bt_check_clang"
warn_at=$((16#$(nm "$C_CHECK" | awk '$3 == "work__bt__warnO2" { print $1 }')))
covered=0
while read -r start len; do
  ((warn_at >= 16#$start && warn_at < 16#$start + 16#$len)) && covered=1
done < <(readelf --debug-dump=aranges "$C_CHECK" | awk '/^    [0-9a-f]+ [0-9a-f]+$/ { print $1, $2 }')
[ "$warn_at" != 0 ] && [ $covered = 0 ] && readelf --debug-dump=aranges "$C_CHECK" | grep -q 'Length:'
check bt_clang_unit_outside_address_table $?
expect bt_clang_unit_stack 1 "$warn
$warn_stack
$check_fail
$check_stack
$failed" "" -- "$C_CHECK" --backtrace-severity=warning

# Linked with -rdynamic, the design's functions are exported as the VPI's are: they are the
# design's frames all the same, no entry points of the run time.
expect bt_rdynamic_stack 1 "$warn
$warn_stack
$check_fail
$check_stack
$failed" "" -- "$T/fixture_bt_check_rdynamic" --backtrace-severity=warning

# A frame of code without call-frame information (hand-written, or built without unwind tables)
# that keeps the frame pointer: the listing goes on past it by the frame pointer, as gdb's bt
# does, for a report and for a fault.
expect bt_past_frame_without_cfi 1 "bt_nocfi.vhd:5:5:@0ms:(report note): past a frame without unwind tables
  from: work.bt_nocfi.tell at bt_nocfi.cc:$(line bt_nocfi.cc @tell)
  from: work.bt_nocfi.relay
  from: process work.bt_nocfi(behav).p at bt_nocfi.cc:$(line bt_nocfi.cc @proc-tell)
P:error: overflow detected
in process .bt_nocfi(behav).p
  from: work.bt_nocfi.div at bt_nocfi.cc:$(line bt_nocfi.cc @div)
  from: work.bt_nocfi.relay
  from: process work.bt_nocfi(behav).p at bt_nocfi.cc:$(line bt_nocfi.cc @proc-div)
$failed" "" -- "$T/fixture_bt_nocfi" --backtrace-severity=note

# A report from a thread that the design's own code started: its frames up to the thread's
# function, nothing of the C library's start of the thread; stripped, the line alone.
thread_note='bt_thread.vhd:5:5:@0ms:(report note): from a thread'
expect bt_design_thread_report 0 "$thread_note
  from: work.bt_thread.tell at bt_thread.cc:$(line bt_thread.cc @tell)
  from: bt_thread_main at bt_thread.cc:$(line bt_thread.cc @thread-tell)" "" -- "$T/fixture_bt_thread" \
  --backtrace-severity=note
strip -o "$work/stripped_bt_thread" "$T/fixture_bt_thread"
expect bt_stripped_design_thread_report 0 "$thread_note" "" -- "$work/stripped_bt_thread" --backtrace-severity=note

# The run's process and two threads of the design's own code report side by side: each listing
# names and places the design's frames, as one made alone does. Lines of the threads may come
# between each other's: they are counted.
(cd "$work" && timeout 60 "$T/fixture_bt_threads" --backtrace-severity=note) >"$work/thr" 2>&1
rc=$?
[ $rc = 0 ] && [ "$(sort "$work/thr" | uniq -c | sort -k2 | sed 's/^ *//')" = "$(sort -k2 <<EOF2
900   from: work.bt_threads.tell at bt_threads.cc:$(line bt_threads.cc @tell)
600   from: bt_threads_main at bt_threads.cc:$(line bt_threads.cc @thread-tell)
300   from: process work.bt_threads(behav).p at bt_threads.cc:$(line bt_threads.cc @proc-tell)
900 bt_threads.vhd:5:5:@0ms:(report note): side by side
EOF2
)" ]
check bt_design_threads_side_by_side $?

# A block freed twice by foreign code the design calls: the C library aborts inside free, where
# the listing may not use the heap. It names the design's frames as every other listing does,
# placed by the line tables; the C library's frames above come as its symbols name them.
(cd "$work" && timeout 60 "$T/fixture_bt_heap") >"$work/hf" 2>"$work/hf_err"
rc=$?
[ $rc = 1 ] && [ "$(head -1 "$work/hf")" = "$T/fixture_bt_heap:error: SIGABRT raised in foreign code" ] &&
  [ "$(grep -v '^  from: ' "$work/hf" | tail -n +2)" = "" ] &&
  [ "$(tail -3 "$work/hf")" = "  from: hf_free_twice at bt_heap.cc:$(line bt_heap.cc @free)
  from: work.hf.release at bt_heap.cc:$(line bt_heap.cc @release)
  from: process work.hf(behav).p at bt_heap.cc:$(line bt_heap.cc @proc-release)" ] &&
  grep -q 'double free' "$work/hf_err"
check bt_heap_fault_design_names $?

# Reports from the same sites again and again list the same frames each time, also through a
# frame on a realigned stack sized at run time.
tell="bt_repeat.vhd:5:5:@0ms:(report note): edge
  from: work.bt_repeat.tell at bt_repeat.cc:$(line bt_repeat.cc @tell)"
direct="$tell
  from: process work.bt_repeat(behav).p at bt_repeat.cc:$(line bt_repeat.cc @proc-tell)"
realigned="$tell
  from: work.bt_repeat.realigned at bt_repeat.cc:$(line bt_repeat.cc @realigned)
  from: process work.bt_repeat(behav).p at bt_repeat.cc:$(line bt_repeat.cc @proc-realigned)"
expect bt_repeated_reports 0 "$direct
$direct
$direct
$realigned
$realigned" "" -- "$T/fixture_bt_repeat" --backtrace-severity=note
direct="${direct//  from: /  from: 0x[ADDR] }"
realigned="${realigned//  from: /  from: 0x[ADDR] }"
NORM="$frame_addr_norm" expect bt_repeated_reports_addresses 0 "$direct
$direct
$direct
$realigned
$realigned" "" -- "$T/fixture_bt_repeat" --backtrace-severity=note --backtrace-addr

# A fault: the stack begins at the faulting instruction, not in the signal handler.
expect bt_fault_stack 1 "P:error: overflow detected
in process .bt_fault(behav).p
  from: work.bt_fault.div at bt_fault.cc:$(line bt_fault.cc @div)
  from: process work.bt_fault(behav).p at bt_fault.cc:$(line bt_fault.cc @proc-div)
$failed" "" -- "$T/fixture_bt_fault"

# A fault on a function's first instruction names that function and its line, not the code
# before it: in compiled code and in a plug-in, in the default build and a Debug build.
for build in "" _debug; do
  expect bt_fault_first_instruction$build 1 "P:error: NULL access dereferenced
in process .bt_first(behav).p
  from: work.bt_first.read at bt_first.cc:$(line bt_first.cc @read)
  from: process work.bt_first(behav).p at bt_first.cc:$(line bt_first.cc @proc-read)
$failed" "" -- "$T/fixture_bt_first$build"
  expect bt_plugin_fault_first_instruction$build 1 "P:error: NULL access dereferenced
  from: deref_first at vpi_fault_first.c:$(grep -n '/\* @read \*/$' "$F/../vpi/vpi_fault_first.c" | cut -d: -f1)
  from: startup at vpi_fault_first.c:$(grep -n '/\* @startup-read \*/$' "$F/../vpi/vpi_fault_first.c" | cut -d: -f1)" \
    "loading VPI module '$T/vpi/vpi_fault_first$build.so'" -- "$T/../test_spi_link1" --vpi="$T/vpi/vpi_fault_first$build.so" \
    --stop-time=1ns
done

# The ways a plug-in can fail, each with the plug-in's own frames only: a call through a null
# pointer and a jump into data (the listing starts at the caller), a handle that points nowhere
# (the VPI layer's frames are left out), a fault in an exit handler after the run, a stack
# overflow, a lambda of a member function (one name in every build), functions of the plug-in's
# own named like the VPI and VHPI entry points (listed: they are not the simulator's). The plug-in is built at the
# optimisation levels of the default, Debug and Release builds, each loaded by the executable of
# that build; by clang, and with its address table (.debug_aranges) removed.
P_SRC="$F/../vpi/vpi_bt_fail.cc"
at() { echo "vpi_bt_fail.cc:$(grep -n "/\* @$1 \*/\$" "$P_SRC" | cut -d: -f1)"; }
objcopy --remove-section .debug_aranges "$T/vpi/vpi_bt_fail.so" "$work/vpi_bt_fail_noaranges.so"
! readelf -S "$work/vpi_bt_fail_noaranges.so" "$T/vpi/vpi_bt_fail_clang.so" | grep -q debug_aranges
check bt_plugin_without_aranges $?
fail_stack() {
  case $1 in
    null) echo "  from: call_null at $(at null)
  from: startup at $(at startup-null)" ;;
    wild) echo "  from: jump_wild at $(at wild)
  from: startup at $(at startup-wild)" ;;
    handle) echo "  from: bad_handle at $(at handle)
  from: startup at $(at startup-handle)" ;;
    lambda) echo "  from: outer::inner::Walker::run::{lambda}::operator() at $(at lambda)
  from: outer::inner::Walker::run at $(at run)
  from: startup at $(at startup-lambda)" ;;
    named) echo "  from: vpi_bt_read at $(at vpi-named)
  from: vhpi_bt_walk at $(at vhpi-named)
  from: startup at $(at startup-named)" ;;
  esac
}
D_EXE="$(realpath "$1")/test_spi_link1"
while read -r build exe plugin; do
  exe=${exe/#default/$D_EXE}
  exe=${exe/#tests/$T/test_spi_link1}
  plugin=${plugin/#work\//$work/}
  plugin=${plugin/#vpi\//$T/vpi/}
  loading="loading VPI module '$plugin'"
  for kind in null wild handle lambda named; do
    expect "bt_plugin_${kind}_$build" 1 "P:error: NULL access dereferenced
$(fail_stack $kind)" "$loading" -- "$exe" --vpi="$plugin" "+fail=$kind" --stop-time=1ns
  done
  expect "bt_plugin_atexit_$build" 1 "P:info: simulation stopped by --stop-time @0ms
P:error: NULL access dereferenced
  from: exit_fault at $(at atexit)" "$loading
VPI module loaded!" -- "$exe" --vpi="$plugin" +fail=atexit --stop-time=1ns
  # A stack overflow: the innermost frames are the recursion's, as many as the stack holds.
  (cd "$work" && "$exe" --vpi="$plugin" +fail=overflow --stop-time=1ns) >"$work/ovf" 2>/dev/null
  rc=$?
  # The capture holds 32 frames: the listing says that its callers are left out.
  awk -v frame="  from: recurse at $(at overflow)" -v exe="$exe" -v rc=$rc '
    NR == 1 { ok = $0 == exe ":error: stack overflow" } NR > 2 { ok = ok && prev ~ /^  from: recurse at / }
    { before = prev; prev = $0 }
    END { exit !(ok && before == frame && $0 == "  from: [callers beyond the 32 frames captured]" && NR > 8 && rc == 1) }' "$work/ovf"
  check "bt_plugin_overflow_$build" $?
done <<EOF2
default default vpi/vpi_bt_fail.so
debug tests_debug vpi/vpi_bt_fail_debug.so
release tests_release vpi/vpi_bt_fail_release.so
clang default vpi/vpi_bt_fail_clang.so
noaranges default work/vpi_bt_fail_noaranges.so
EOF2
# A stripped executable, as installed or packaged, lists the same frames: the C library's start
# of the process is no frame of the run, whatever is named.
strip -o "$work/stripped" "$D_EXE"
for kind in null named; do
  expect "bt_stripped_plugin_$kind" 1 "P:error: NULL access dereferenced
$(fail_stack $kind)" "loading VPI module '$T/vpi/vpi_bt_fail.so'" -- "$work/stripped" --vpi="$T/vpi/vpi_bt_fail.so" \
    "+fail=$kind" --stop-time=1ns
done
# The same for the design's own reports and faults: nothing of the C library's start of the
# process below the run's frames, which have no names left to list.
S_CHECK="$work/stripped_bt_check"
strip -o "$S_CHECK" "$T/fixture_bt_check"
expect bt_stripped_report 1 "$warn
P:error: bound check failure at bt.vhd:4
in process .bt(behav).p
$failed" "" -- "$S_CHECK" --backtrace-severity=warning
strip -o "$work/stripped_bt_fault" "$T/fixture_bt_fault"
expect bt_stripped_fault 1 "P:error: overflow detected
in process .bt_fault(behav).p
$failed" "" -- "$work/stripped_bt_fault"
# A plug-in's destructor, run as the process exits: its frame alone, no frame of the loader that
# runs the destructors.
expect bt_plugin_destructor 1 "P:info: simulation stopped by --stop-time @0ms
P:error: NULL access dereferenced
  from: on_unload at vpi_fault_dtor.c:$(grep -n '/\* @dtor \*/$' "$F/../vpi/vpi_fault_dtor.c" | cut -d: -f1)" \
  "loading VPI module '$T/vpi/vpi_fault_dtor.so'
VPI module loaded!" -- "$D_EXE" --vpi="$T/vpi/vpi_fault_dtor.so" --stop-time=1ns
# A library a plug-in loads after the first call stack was listed (the mutant's failed check at
# 10 ns) is named like any other.
later_src="$F/../vpi/vpi_fault_later.c"
ZELK_MUTANT=mosi=0 expect bt_library_loaded_later 1 "test_spi_link1.vhd:189:7:@10ns:(assertion error): mosi faux
  from: process work.test_spi_link1(behavior).P4 at test_spi_link1.vhd:189
later: loaded
P:error: NULL access dereferenced
  from: later_fault at vpi_fault_later_lib.c:$(grep -n '/\* @later \*/$' "$F/../vpi/vpi_fault_later_lib.c" | cut -d: -f1)
  from: at_20ns at vpi_fault_later.c:$(grep -n '/\* @call \*/$' "$later_src" | cut -d: -f1)
$failed" "loading VPI module '$T/vpi/vpi_mutant.so'
VPI module loaded!
loading VPI module '$T/vpi/vpi_fault_later.so'
VPI module loaded!" -- "$D_EXE" --vpi="$T/vpi/vpi_mutant.so" --vpi="$T/vpi/vpi_fault_later.so" \
  --backtrace-severity=error --stop-time=30ns
# A VHDL library whose name begins like the VPI's: its frames are the design's.
expect bt_library_named_like_vpi 1 "P:error: overflow detected
in process .bt_vpi_models(behav).p
  from: vpi_models.pkg.div at bt_vpi_models.cc:$(line bt_vpi_models.cc @div)
  from: process work.bt_vpi_models(behav).p at bt_vpi_models.cc:$(line bt_vpi_models.cc @proc-div)
$failed" "" -- "$T/fixture_bt_vpi_models"

# With addresses: a frame that has no code (the null call) is not listed, its caller is.
NORM="$frame_addr_norm" expect bt_plugin_null_addresses 1 "P:error: NULL access dereferenced
$(fail_stack null | sed 's/^  from: /  from: 0x[ADDR] /')" "loading VPI module '$T/vpi/vpi_bt_fail.so'" -- "$D_EXE" \
  --vpi="$T/vpi/vpi_bt_fail.so" +fail=null --stop-time=1ns --backtrace-addr

# Subprograms inlined into their callers and calls in tail position: each frame keeps its own
# name and line, in the default build, a Release build and a Debug build of the same fixture.
for build in "" _release _debug; do
  expect bt_inline_tail$build 1 "bt_inline.vhd:7:5:@0ms:(assertion warning): w
  from: work.bt_inline.warn at bt_inline.cc:$(line bt_inline.cc @warn)
  from: work.bt_inline.note at bt_inline.cc:$(line bt_inline.cc @note-warn)
  from: process work.bt_inline(behav).p at bt_inline.cc:$(line bt_inline.cc @proc-note)
P:error: bound check failure at bt_inline.vhd:4
in process .bt_inline(behav).p
  from: work.bt_inline.check at bt_inline.cc:$(line bt_inline.cc @check)
  from: work.bt_inline.last at bt_inline.cc:$(line bt_inline.cc @last-check)
  from: process work.bt_inline(behav).p at bt_inline.cc:$(line bt_inline.cc @proc-last)
$failed" "" -- "$T/fixture_bt_inline$build" --backtrace-severity=warning
done

# The run time's assertions under an entry point (a matching ordering operator on '-', '?=' and
# '?/=' on arrays of different lengths), its helpers inlined or not: the run time's frames are
# left out, the stack begins at the caller, C++ names as a debugger shows them. The default
# build and a Debug build of the fixture and of the run time's reporting units list the same.
matching_line=$(grep -n "uint8_t a = op.f(pos('-'), pos('1'));" "$F/std_logic_text.cc" | cut -d: -f1)
eq_line=$(grep -n "uint8_t eq = __zelk_std_ulogic_array_match_eq(" "$F/std_logic_text.cc" | cut -d: -f1)
body_line=$(grep -n '^  matching();$' "$F/std_logic_text.cc" | cut -d: -f1)
for build in "" _debug; do
  (cd "$work" && "$T/fixture_std_logic_text$build" --backtrace-severity=error >"$work/sl" 2>&1)
  for msg in "operand for matching ordering operator" "array operator are not of the same length"; do
    awk -v m="$msg" 'index($0, m) {n++; next} n == 1 && /^  from: / {print} n > 1 {exit}' "$work/sl" >"$work/sl_stack"
    case $msg in
      *matching*) at=$matching_line name=bt_entry_point_left_out ;;
      *) at=$eq_line name=bt_entry_helper_left_out ;;
    esac
    same "$name$build" "$work/sl_stack" "  from: (anonymous namespace)::matching at std_logic_text.cc:$at
  from: (anonymous namespace)::p_body at std_logic_text.cc:$body_line"
  done
done

# One mutant per check of the testbench, made by a VPI plug-in that forces a signal at 1 ns:
# each check reports at its line and its call stack names the process at that line, also when
# the check is the body's last statement, in the default build, a Release build and a Debug build
# of the design.
for build in "" _release _debug; do
  exe="$(realpath "$1")/tests/test_spi_link1$build"
  [ -z "$build" ] && exe="$(realpath "$1")/test_spi_link1"
  while read -r mutant line time msg; do
    ZELK_MUTANT=$mutant expect "bt_mutant_${mutant%%=*}$build" 1 \
      "test_spi_link1.vhd:$line:7:@$time:(assertion error): $msg
P:error: assertion failed
in process .test_spi_link1(behavior).P4
  from: process work.test_spi_link1(behavior).P4 at test_spi_link1.vhd:$line
$failed" "loading VPI module '$T/vpi/vpi_mutant.so'
VPI module loaded!" -- "$exe" --vpi="$T/vpi/vpi_mutant.so" --assert-level=error --stop-time=700ns
  done <<'EOF2'
mosi=0 189 10ns mosi faux
sclk=0 191 10ns sclk faux
busy=1 193 10ns busy faux
miso=0 195 370ns dout faux
EOF2
done

# The dout check calls the package's equality of std_ulogic_vector, as compiled code does.
D="$(realpath "$1")/test_spi_link1"
objdump -d "$D" | awk '/^[0-9a-f]+ <work__test_spi_link1__ARCH__behavior__P4__PROC>:/ {p = 1; next} p && /^$/ {exit}
  p' | grep -q 'call.*<ieee__std_logic_1164__std_ulogic_vector_EQ>'
check bt_design_calls_vector_eq $?

# The compiled design units carry line tables of their VHDL sources: every statement position
# the units report (processes, waits, checks, assertions) is a line of the table, read back by
# objdump, and a debugger stops at a VHDL line.
vhdl_positions='spi_link.vhd 20 47 58 60
test_spi_link1.vhd 62 65 67 72 75 78 86 91 97 102 105 115 128 134 138 152 186 189 191 193 195'
table=$(objdump --dwarf=decodedline "$D" | awk '$1 ~ /\.vhd$/ {print $1 " " $2}' | sort -u)
missing=""
while read -r file lines; do
  for l in $lines; do
    grep -qx "$file $l" <<<"$table" || missing="$missing $file:$l"
  done
done <<<"$vhdl_positions"
# Back in the C++ source, each unit names its own lines again.
src="$(dirname "$(realpath "$0")")/../../design"
bad_restore=$(awk '/^#line [0-9]+ ".*\.cc"$/ && $2 != FNR + 1 {print FILENAME ":" FNR}' "$src"/*.cc)
if [ -z "$missing" ] && [ -z "$bad_restore" ]; then
  passes=$((passes + 1))
else
  failures=$((failures + 1))
  echo "FAIL: bt_design_line_table (missing:$missing; wrong restores: $bad_restore)"
fi
gdb_out=$(cd "$work" && gdb -nx -batch -ex 'break test_spi_link1.vhd:189' -ex run -ex 'bt 1' \
  --args "$D" --stop-time=20ns 2>&1 </dev/null)
if grep -q '^#0  work__test_spi_link1__ARCH__behavior__P4__PROC (p=0x[0-9a-f]*) at .*test_spi_link1.vhd:189$' \
  <<<"$gdb_out"; then
  passes=$((passes + 1))
else
  failures=$((failures + 1))
  echo "FAIL: bt_debugger_stops_at_vhdl_line"
  tail -4 <<<"$gdb_out" | sed 's/^/  gdb: /'
fi

# The module has no help hook: the help does not mention its option.
if "$T/fixture_bt_check" --help 2>&1 | grep -q -- '--backtrace-addr'; then
  failures=$((failures + 1))
  echo "FAIL: bt_help_silent"
else
  passes=$((passes + 1))
fi

finish
