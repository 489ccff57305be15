#!/usr/bin/env bash
# VPI and VHPI plug-ins on the real design: loading and its messages, navigation, values,
# callbacks, control, call traces, and the VHPI entry points that are not implemented.
. "$(dirname "$0")/lib/check.sh"
B="$(realpath "$1")/test_spi_link1"
L="$(realpath "$1")/tests/vpi"
# Handles differ between runs: the null handle reads NULL, any other H.
hnorm='s/\b0{16}\b/NULL/g; s/\b[0-9A-F]{16}\b/H/g'
# check NAME STATUS: a test of its own that passes when STATUS is 0.
# --- Loading ---
expect vpi_load_missing_bad 1 "P:error: cannot load VPI module '$L/nosuch.so'" \
  "loading VPI module '$L/nosuch.so'
$L/nosuch.so: cannot open shared object file: No such file or directory" -- "$B" --vpi="$L/nosuch.so"
expect vpi_load_no_startup_bad 1 "P:error: cannot load VPI module '$L/vpi_none.so'" \
  "loading VPI module '$L/vpi_none.so'
vlog_startup_routines not found" -- "$B" --vpi="$L/vpi_none.so"
# Loading stops at the first failing library.
expect vpi_load_stops_at_failure_bad 1 "P:error: cannot load VPI module '$L/vpi_none.so'" \
  "loading VPI module '$L/vpi_empty.so'
VPI module loaded!
loading VPI module '$L/vpi_none.so'
vlog_startup_routines not found" -- "$B" --vpi="$L/vpi_empty.so" --vpi="$L/vpi_none.so" --vpi="$L/vpi_both.so"
expect vpi_load_empty_startup 0 "P:info: simulation stopped by --stop-time @10ns" \
  "loading VPI module '$L/vpi_empty.so'
VPI module loaded!" -- "$B" --vpi="$L/vpi_empty.so" --stop-time=10ns
# Only the underscore start-up array runs; vpi_printf of "%d\n" with 5 prints 5.
expect vpi_load_underscore_first 0 "5
P:info: simulation stopped by --stop-time @20ns" \
  "loading VPI module '$L/vpi_both.so'
VPI module loaded!" -- "$B" --vpi="$L/vpi_both.so" --stop-time=20ns
expect vpi_option_incorrect_bad 1 "P:error: incorrect option '--vpi-tracex'" "" -- "$B" --vpi-tracex
expect vpi_trace_empty_name_bad 1 "P:error: cannot open vpi trace file ''" "" -- "$B" --vpi-trace=

# --- Walk, values and callbacks ---
walk_out="walk: startup, table ok
walk: end of compile
walk: top test_spi_link1, next null
walk: nets state:32 clk:1 reset:1 en:1 din:8 miso:1 busy:1 dout:8 sclk:1 mosi:1 busy_ref:1 dout_ref:8 sclk_ref:1 mosi_ref:1
walk: scope m test_spi_link1.m type 32, next null
walk: ports none
walk: directions rst:1 clk:1 en:1 din:1 miso:1 sclk:2 mosi:2 dout:2 busy:2 state:2
walk: dout type 36 size 8 vector 1 left 7 right 0
walk: upper found, top alone null, trailing dot m, precision -15
walk: busy=0 at 0 ns
walk: rw synch at 0 ns
walk: busy=1 at 205 ns
walk: busy=0 at 365 ns
walk: remove 1
walk: at 370 ns dout=10011011 (155) user=u370
walk: rw synch at 375 ns
walk: finish 1 at 450 ns
walk: end of simulation"
expect vpi_walk 0 "$walk_out" \
  "loading VPI module '$L/vpi_walk.so'
VPI module loaded!" -- "$B" --vpi="$L/vpi_walk.so" --stop-time=600ns

# --- Call trace (a routine that removes its own callback leaves its handle to be freed on return) ---
NORM="$hnorm" expect vpi_trace_after_delay 0 "5
vpi_register_cb ({reason=cbAfterDelay, obj=NULL, time=10ns}) = H
vpi call callback H cbAfterDelay
 vpi_get_time (NULL, {mtype=vpiSimTime}) = 10ns
vpi end callback H
P:info: simulation stopped by --stop-time @20ns" \
  "loading VPI module '$L/vpi_both.so'
VPI module loaded!" -- "$B" --vpi="$L/vpi_both.so" --vpi-trace --stop-time=20ns
expect vpi_trace_file 0 "$walk_out" \
  "loading VPI module '$L/vpi_walk.so'
VPI module loaded!" -- "$B" --vpi="$L/vpi_walk.so" --vpi-trace=t.txt --stop-time=600ns
sed -E "$hnorm" "$work/t.txt" >"$work/trace"
grep -qx ' vpi_get (vpiType, H) = vpiNet' "$work/trace"; check vpi_trace_get_type $?
grep -qx ' vpi_get (vpiSize, H) = 8' "$work/trace"; check vpi_trace_get_size $?
grep -qx ' vpi_handle_by_name ("test_spi_link1", NULL) = NULL' "$work/trace"; check vpi_trace_by_name $?
grep -qx ' vpi_register_cb ({reason=cbValueChange, obj=H}) = H' "$work/trace"; check vpi_trace_value_change $?
grep -qx ' vpi_get_value (H, {format=Int}) = 7' "$work/trace"; check vpi_trace_get_value $?
grep -qx 'vpi call callback H cbEndOfSimulation' "$work/trace"; check vpi_trace_end_callback $?
grep -qx 'vpi call callback H cbValueChange' "$work/trace"; check vpi_trace_value_change_call $?
grep -qx ' vpi_remove_cb (H) = \[not free\] 1' "$work/trace"; check vpi_trace_remove_own $?
grep -qx ' vpi_control (vpiFinish, 0)' "$work/trace"; check vpi_trace_control $?

# --- Control: a stop or finish from any callback ends the run at once, with --stop-time or
# without it (the clock would run for ever), as a std.env stop: status 0, end callbacks run ---
# REASON TIME: the callback and the time at which its routine asks for the end.
stop_rows="cbValueChange 20
cbReadWriteSynch 25
cbReadOnlySynch 25
cbNextSimTime 30
cbAfterDelay 35
cbStartOfSimulation 0"
while read -r reason at; do
  for op in stop finish; do
    for limit in --stop-time=1us +unlimited; do
      name="vpi_${op}_from_${reason}_$([ "$limit" = +unlimited ] && echo unlimited || echo limited)"
      expect "$name" 0 "stop: $reason at $at ns returns 1
stop: end of simulation at $at ns" "loading VPI module '$L/vpi_stop.so'
VPI module loaded!" -- timeout 60 "$B" --vpi="$L/vpi_stop.so" "+$op=$reason" "$limit"
    done
  done
done <<<"$stop_rows"

# --- Value changes on nets, ports and vectors: calls in registration order within a delta (clk
# before the port m.clk); a callback registered by a routine waits for the next change; one
# removed by an earlier routine of the same delta is not called; one removes itself; miso, forced
# at 40 ns and released in its own routine, changes in two deltas of that time step and is
# reported at each; a vector is reported once per change, whatever the number of its elements ---
expect vpi_value_changes 0 "changes: m.busy=0 at 0 ns
changes: clk=1 at 5 ns
changes: m.clk=1 at 5 ns
changes: clk=0 at 10 ns
changes: registered late clk
changes: m.clk=0 at 10 ns
changes: clk=1 at 15 ns
changes: removed m.clk 1
changes: late clk=1 at 15 ns
changes: clk=0 at 20 ns
changes: late clk=0 at 20 ns
changes: late clk removes itself 1
changes: clk=0 at 40 ns
changes: miso=1 at 40 ns
changes: miso=0 at 40 ns
changes: clk=1 at 45 ns
P:info: simulation stopped by --stop-time @1us
changes: calls clk 200 m.clk 2 dout 2 m.dout 2 m.busy 5 late clk 2 miso 28" "loading VPI module '$L/vpi_changes.so'
VPI module loaded!" -- "$B" --vpi="$L/vpi_changes.so" --stop-time=1us
# Callbacks due in one update are called in registration order, across the signals they watch.
expect vpi_changes_registration_order 0 "order 200 en=1
order 200 din=10110101
order 200 m.en=1
order 205 sclk_ref=0
order 205 busy_ref=1
order 205 sclk_ref again=0
P:info: simulation stopped by --stop-time @205ns" "loading VPI module '$L/vpi_change_order.so'
VPI module loaded!" -- "$B" --vpi="$L/vpi_change_order.so" --stop-time=205ns

# --- Time types this layer does not serve are refused, recorded for vpi_chk_error and noted on
# standard error; the vpi_get_time record stays as it was ---
expect vpi_time_types_refused 0 "time types: end of compile ran
time types: end of compile ran
time types: value change in vpiScaledRealTime refused, status 3, vpi_register_cb: vpiScaledRealTime not served
time types: value change in time type 99 refused, status 3, vpi_register_cb: unknown time type
time types: delay in vpiScaledRealTime refused, status 3, vpi_register_cb: vpiScaledRealTime not served
time types: vpi_get_time, record untouched, refused, status 3, vpi_get_time: unhandled
time types: value change in vpiSimTime accepted, status 0, untouched
time types: start ran
time types: start ran
time types: called at 5 ns
P:info: simulation stopped by --stop-time @5ns
time types: end ran
time types: end ran" "loading VPI module '$L/vpi_time_types.so'
VPI module loaded!
vpi_register_cb: vpiScaledRealTime not served
vpi_register_cb: unknown time type
vpi_register_cb: vpiScaledRealTime not served
vpi_get_time: unhandled" -- "$B" --vpi="$L/vpi_time_types.so" --stop-time=5ns

# --- Every net and port watched while actuals and ports are forced and released: each call
# hands the value vpi_get_value reads, a new one, and the calls agree with the VCD step by step ---
(cd "$work" && "$B" --vpi="$L/vpi_watch_all.so" --stop-time=450ns --vcd=wa.vcd >wa.out 2>/dev/null)
check vpi_watch_all_run $?
! grep -E '^(MISMATCH|UNCHANGED)' "$work/wa.out"; check vpi_watch_all_calls_are_changes $?
py "$(dirname "$0")/lib/vc_vs_vcd.py" "$work/wa.out" "$work/wa.vcd"; check vpi_watch_all_agrees_with_vcd $?

# --- The read-only phase schedules nothing in its own time step: a put and a cbAfterDelay of 0
# are refused, a cbReadWriteSynch or cbReadOnlySynch of 0 runs in the next step; no step starts
# twice, and the dump writes each time once ---
expect vpi_read_only_writes_refused 0 "read only: put refused, status 3, vpi_put_value: refused in a read-only synch callback
read only: cbAfterDelay of 0 refused, status 3, vpi_register_cb: cbAfterDelay of 0 in a read-only synch callback
read only: cbReadWriteSynch of 0 accepted, status 0, untouched
read only: cbReadOnlySynch of 0 accepted, status 0, untouched
read only: cbReadWriteSynch of 0 at 105 ns
read only: cbReadOnlySynch of 0 at 105 ns
P:info: simulation stopped by --stop-time @200ns
read only: routines at 100 ns 1" "loading VPI module '$L/vpi_read_only.so'
VPI module loaded!
vpi_put_value: refused in a read-only synch callback
vpi_register_cb: cbAfterDelay of 0 in a read-only synch callback" -- \
  "$B" --vpi="$L/vpi_read_only.so" --stop-time=200ns --vcd=ro.vcd
py "$(dirname "$0")/lib/vcd_values.py" "$work/ro.vcd" times >"$work/ro.times"
check vpi_read_only_vcd_times_once $?

# --- A monitor that alternates a read-only phase and the next time step, each registered by
# the other's routine: every step comes at a later time, through 200 ns where the stimulus and
# the clock are due together with transactions pending, up to --stop-time (0 to 1000 ns every
# 5 ns: 200 steps after the first) ---
expect vpi_read_only_then_next_time 0 "alternate: next time step at 190 ns
alternate: next time step at 195 ns
alternate: next time step at 200 ns
alternate: next time step at 205 ns
alternate: next time step at 210 ns
alternate: next time step at 215 ns
$B:info: simulation stopped by --stop-time @1us
alternate: 200 steps, 201 read-only phases, last at 1000 ns, wrong 0" "loading VPI module '$L/vpi_alternate.so'
VPI module loaded!" -- timeout 60 "$B" --vpi="$L/vpi_alternate.so" --stop-time=1us

# --- A read-only routine left by exit, abort or a fault, or by a return after a finish: the
# end-of-simulation routine that follows runs in the end phase, not the read-only one, and its
# put is refused as the end's (no update would apply it) ---
ended="vpi_put_value: the simulation has ended"
while IFS='|' read -r how rc lines; do
  NORM="$bt_strip" expect "vpi_read_only_left_by_$how" "$rc" "ro_leave: read-only at 10 ns, $how
$(printf '%b' "$lines")" "loading VPI module '$L/vpi_ro_leave.so'
VPI module loaded!
$ended" -- "$B" --vpi="$L/vpi_ro_leave.so" "+leave=$how" --stop-time=50ns
done <<EOF
exit|0|P:info: simulation finished @10ns by exit(0) in foreign code\nro_leave: end put status 3, $ended
abort|1|P:error: SIGABRT raised in foreign code\nro_leave: end put status 3, $ended\nP:error: simulation failed
null|1|P:error: NULL access dereferenced\nro_leave: end put status 3, $ended\nP:error: simulation failed
finish|0|ro_leave: end put status 3, $ended
EOF

# --- Every refused call says so through vpi_chk_error, with its notice as the message; a
# refused get gives a null text, not the caller's stale pointer; a served call clears the record ---
refused() { printf 'refusal: %s: status 3 level 3, %s\n' "$1" "$2"; }
expect vpi_refusals_recorded 0 "$(refused "put vpiIntVal -5 on state" "vpi_put_value: value out of range"
refused "put vpiHexStrVal on din" "vpi_put_value: vpiNet, vpiHexStrVal"
refused "get vpiHexStrVal of din" "vpi_get_value: vpiNet, vpiHexStrVal"
echo "refusal: get vpiHexStrVal of din: null"
refused "get format 99 of din" "vpi_get_value: unknown mFormat"
echo "refusal: get format 99 of din: null"
refused "get vpiIntVal of m" "vpi_get_value: vpiIntVal, unknown mType"
echo "refusal: get vpiIntVal of m: integer -1"
refused "get of a stale handle" "vpi: stale or invalid handle"
echo "refusal: get of a stale handle: null"
refused "reason 2" "vpi_register_cb: unknown callback reason"
refused "cbAfterDelay in vpiScaledRealTime" "vpi_register_cb: vpiScaledRealTime not served"
refused "vpi_get vpiDefName" "vpi_get: unknown property"
refused "vpi_get_str vpiSize" "vpi_get_str: unhandled property"
refused "vpi_get_time of din" "vpi_get_time: unhandled")
refusal: get vpiBinStrVal of din: status 0 level 0, untouched
refusal: get vpiBinStrVal of din: text
$(refused "get of null" "vpi_get_value: no object"
refused "put on null" "vpi_put_value: no object"
refused "register null" "vpi_register_cb: no callback record"
refused "cbValueChange on null" "vpi_register_cb: cbValueChange without an object"
refused "cbValueChange on m" "vpi_register_cb: cbValueChange on an object without a value"
refused "iterate 9999 of m" "vpi_iterate: unserved type")
refusal: iterate vpiReg of m: null
refusal: iterate vpiReg of m: status 0 level 0, untouched
$(refused "handle 9999 of din" "vpi_handle: unserved type"
refused "get vpiBinStrVal of m" "vpi_get_value: vpiBinStrVal, unknown mType"
echo "refusal: get vpiBinStrVal of m: null"
refused "vpi_get vpiSize of m" "vpi_get: vpiSize of an object without a value")
refusal: vpi_get vpiSize of m: -1
refusal: printed
refusal: vpi_printf after a refusal: status 0 level 0, untouched
refusal: top instance test_spi_link1
P:info: simulation stopped by --stop-time @20ns" "loading VPI module '$L/vpi_refusals.so'
VPI module loaded!
vpi_put_value: value out of range
vpi_put_value: vpiNet, vpiHexStrVal
vpi_get_value: vpiNet, vpiHexStrVal
vpi_get_value: unknown mFormat
vpi_get_value: vpiIntVal, unknown mType
vpi: stale or invalid handle
vpi_register_cb: unknown callback reason
vpi_register_cb: vpiScaledRealTime not served
vpi_get: unknown property
vpi_get_str: unhandled property
vpi_get_time: unhandled
vpi_get_value: no object
vpi_put_value: no object
vpi_register_cb: no callback record
vpi_register_cb: cbValueChange without an object
vpi_register_cb: cbValueChange on an object without a value
vpi_iterate: unserved type
vpi_handle: unserved type
vpi_get_value: vpiBinStrVal, unknown mType
vpi_get: vpiSize of an object without a value
vpi_get_value: no object" -- "$B" --vpi="$L/vpi_refusals.so" --stop-time=20ns

# --- Every routine of the IEEE 1364 header, called once each at the start, from the executable's
# symbols and from libzelkvpi's, each after a refused call (vpi_get of property 9999): the served
# ones serve and clear the record, the others refuse, recorded and noted, and vpi_chk_error alone
# reports the refusal before it; a refusal leaves the caller's records as they were; the run's
# outputs are complete ---
std_row() { printf 'std: vpi_%s = %s, status %s\n' "$1" "$2" "$3"; }
stale_get="vpi_get: unknown property"
ok="0 level 0, untouched"
no() { echo "3 level 3, vpi_$1: not served"; }
std_out="$(std_row register_cb handle "$ok"
std_row remove_cb 1 "$ok"
std_row get_cb_info 77 "$(no get_cb_info)"
std_row register_systf null "$(no register_systf)"
std_row get_systf_info '$std' "$(no get_systf_info)"
std_row handle_by_name handle "$ok"
std_row handle_by_index null "3 level 3, vpi_handle_by_index: not a net array"
std_row handle handle "$ok"
std_row handle_multi null "$(no handle_multi)"
std_row iterate handle "$ok"
std_row scan handle "$ok"
std_row get 8 "$ok"
std_row get_str busy "$ok"
std_row get_delays 0 "$(no get_delays)"
std_row put_delays 0 "$(no put_delays)"
std_row get_value 7 "$ok"
std_row put_value null "$ok"
std_row get_time 0 "$ok"
std_row mcd_open 0 "$(no mcd_open)"
std_row mcd_close 1 "$(no mcd_close)"
std_row mcd_name null "$(no mcd_name)"
echo "std: mcd 1"
std_row mcd_printf 11 "$ok"
std_row mcd_printf 0 "3 level 3, vpi_mcd_printf: descriptor not open"
echo "std: printf"
std_row printf 12 "$ok"
std_row compare_objects 1 "$ok"
std_row compare_objects 0 "$ok"
std_row chk_error 3 "3 level 3, $stale_get"
std_row free_object 1 "$ok"
std_row release_handle 1 "$ok"
std_row get_vlog_info 1 "$ok"
std_row get_data 0 "$(no get_data)"
std_row put_data 0 "$(no put_data)"
std_row get_userdata null "$(no get_userdata)"
std_row put_userdata 0 "$(no put_userdata)"
echo "std: vprintf x"
std_row vprintf 15 "$ok"
echo "std: mcd_vprintf x"
std_row mcd_vprintf 19 "$ok"
std_row flush 0 "$ok"
std_row mcd_flush 0 "$ok"
std_row handle_by_multi_index null "$(no handle_by_multi_index)"
std_row control 1 "$ok")"
# Standard error: each refusal's notice, and the one made after every row.
std_err="loading VPI module '$L/vpi_std_routines.so'
VPI module loaded!
$(while IFS= read -r line; do
  notice=${line#*, status 3 level 3, }
  [ "$notice" = "$line" ] || [ "$notice" = "$stale_get" ] || echo "$notice"
  [[ $line != "std: vpi_"* ]] || echo "$stale_get"
done <<<"$std_out")"
for via in exe lib; do
  rm -f "$work/std.vcd.gz"
  expect "vpi_std_routines_$via" 0 "$std_out" "$std_err" -- "$B" --vpi="$L/vpi_std_routines.so" "+via=$via" \
    --vcdgz=std.vcd.gz --stop-time=1us
  gzip -t "$work/std.vcd.gz" 2>/dev/null
  check "vpi_std_routines_${via}_vcdgz" $?
done
# A library that still needs a routine no one defines is refused before the run writes anything.
rm -f "$work/un.vcd.gz"
expect vpi_std_unresolved_bad 1 "P:error: cannot load VPI module '$L/vpi_std_unresolved.so'" \
  "loading VPI module '$L/vpi_std_unresolved.so'
$L/vpi_std_unresolved.so: undefined symbol: vpi_no_such_routine" -- "$B" --vpi="$L/vpi_std_unresolved.so" \
  --vcdgz=un.vcd.gz --stop-time=1us
[ ! -e "$work/un.vcd.gz" ]
check vpi_std_unresolved_no_file $?

# --- Calls that once got a silent answer, each made after a refused call: a refusal is noted and
# recorded as its own, a served call clears the record. Look-ups before elaboration say there is
# no design yet; timed callbacks without a delay are refused; miso written in vpiScalarVal reads
# back as the character of each value; a scope is its module, an iterator only itself ---
answers_rows="vpi_get_str vpiName of null|null|vpi_get_str: no object
vpi_scan of null|null|vpi_scan: no iterator
vpi_scan of a net|null|vpi_scan: not an iterator
vpi_remove_cb of null|0|vpi_remove_cb: no callback
vpi_get vpiSize of null|0|vpi_get: no object
vpi_put_value without a value|null|vpi_put_value: no value record
vpi_put_value on a module|null|vpi_put_value: not a signal or port
vpi_control 9999|0|vpi_control: unknown operation
vpi_free_object of null|0|vpi_free_object: no object
vpi_mcd_open|0|vpi_mcd_open: not served
vpi_mcd_close 1|1|vpi_mcd_close: not served
vpi_mcd_name 1|null|vpi_mcd_name: not served
put vpiBinStrVal 1q on din|null|vpi_put_value: bad character in a vpiBinStrVal text
put 9 bits on din|null|vpi_put_value: value wider than the object
put vpiIntVal 300 on din|null|vpi_put_value: value out of range
put flags 99|null|vpi_put_value: unknown flags
put vpiScalarVal on din|null|vpi_put_value: vpiScalarVal on an object that is not one bit
put vpiScalarVal 9 on en|null|vpi_put_value: value out of range
cbAfterDelay without a time|null|vpi_register_cb: cbAfterDelay without a delay in vpiSimTime
cbReadWriteSynch without a time|null|vpi_register_cb: cbReadWriteSynch without a delay in vpiSimTime
cbReadOnlySynch without a time|null|vpi_register_cb: cbReadOnlySynch without a delay in vpiSimTime
cbAfterDelay in vpiSuppressTime|null|vpi_register_cb: cbAfterDelay without a delay in vpiSimTime
vpi_handle vpiScope of clk|null|vpi_handle: vpiScope of an object that is not a module
vpi_mcd_printf 3|29|vpi_mcd_printf: descriptor not open
vpi_mcd_flush 3|1|vpi_mcd_flush: descriptor not open
vpi_get_vlog_info of null|0|vpi_get_vlog_info: no record
vpi_get_time without a record|0|vpi_get_time: no time record
vpi_get_vlog_info|1|
vpi_handle vpiScope of m|handle|
vpi_mcd_printf 1|22|
vpi_get vpiSize of din|8|"
before_name="vpi_handle_by_name: no design before the simulation starts (look it up in a cbStartOfSimulation routine)"
before_iterate="vpi_iterate: no design before the simulation starts (iterate in a cbStartOfSimulation routine)"
answer() { if [ -n "$3" ]; then echo "answers: $1 = $2, status 3, $3"; else echo "answers: $1 = $2, status 0, untouched"; fi; }
scalar_read() { echo "answers: put vpiScalarVal on miso = null, status 0, untouched"; echo "answers: miso $1 reads $2 at $3 ns"; }
answers_out="$(answer "vpi_handle_by_name before elaboration" null "$before_name"
answer "vpi_iterate vpiModule before elaboration" null "$before_iterate"
while IFS='|' read -r name result notice; do
  [ "$name" != "vpi_mcd_printf 3" ] || echo "answers: to channels 1 and 2"
  [ "$name" != "vpi_mcd_printf 1" ] || echo "answers: to channel 1"
  answer "$name" "$result" "$notice"
done <<<"$answers_rows"
echo "answers: compare scope of m with m 1"
echo "answers: compare two iterators 0, an iterator with itself 1"
echo "answers: compare left range of din with din 0"
echo "answers: put vpiScalarVal on miso = null, status 0, untouched"
echo "answers: din 00000000 en 0"
echo "answers: miso vpi0 reads 0 at 15 ns"
scalar_read vpi1 1 16; scalar_read vpiZ Z 17; scalar_read vpiX X 18; scalar_read vpiH H 19; scalar_read vpiL L 20)
P:info: simulation stopped by --stop-time @25ns"
answers_err="loading VPI module '$L/vpi_answers.so'
$before_name
$before_iterate
VPI module loaded!
$(while IFS='|' read -r name result notice; do
  echo "vpi_get: unknown property"
  [ -z "$notice" ] || echo "$notice"
done <<<"$answers_rows")"
expect vpi_silent_answers 0 "$answers_out" "$answers_err" -- "$B" --vpi="$L/vpi_answers.so" --stop-time=25ns

# --- One-bit signals in vpiScalarVal: weak values as strong ones, the rest without a level vpiX;
# a value-change routine registered in that format is handed the new value; a vector and a
# module have none, and their gets are refused with no scalar value (vpiUndefined) ---
sc() { echo "scalar: miso '$1' $2, status 0, untouched"; }
expect vpi_scalar_values 0 "scalar: dout -1, status 3, vpi_get_value: vpiScalarVal of an object that is not one bit
scalar: m -1, status 3, vpi_get_value: vpiScalarVal of an object that is not one bit
scalar: busy=0 at 0 ns, vpiScalarVal
$(sc 0 0; sc 1 1; sc Z 2; sc X 3; sc L 0; sc H 1; sc U 3; sc W 3; sc - 3)
scalar: busy=1 at 205 ns, vpiScalarVal
scalar: busy=0 at 365 ns, vpiScalarVal
P:info: simulation stopped by --stop-time @400ns" "loading VPI module '$L/vpi_scalar.so'
VPI module loaded!
vpi_get_value: vpiScalarVal of an object that is not one bit
vpi_get_value: vpiScalarVal of an object that is not one bit" -- "$B" --vpi="$L/vpi_scalar.so" --stop-time=400ns

# --- A client written from IEEE 1364's text asks for what the layer does not serve: each such
# request is refused once, recorded, and changes nothing; the error record is the calling
# thread's; a value-change routine's text stays its own when it reads another object; a put of
# delay 0 (cocotb's deposit) forces at once; the end of the simulation takes no callback and no
# put ---
rq() { printf 'requests: %s: status 3, %s\n' "$1" "$2"; }
delay="vpi_put_value: a delay above 0 not served (every put forces at once)"
range="vpi_put_value: value out of range"
ended_cb="vpi_register_cb: the simulation has ended"
expect vpi_requests_refused_or_served 0 "requests: refused on a thread: status there 3, here 0
requests: served on a thread: status there 0, here 3
requests: vpiReg of m null, vpiMemory of m null
requests: vpiTimeUnit -15
$(rq "in vpiHexStrVal on clk" "vpi_register_cb: vpiNet, vpiHexStrVal")
requests: cbValueChange in vpiHexStrVal on clk: null
$(rq "in vpiObjTypeVal on din" "vpi_register_cb: vpiObjTypeVal")
requests: cbValueChange in vpiObjTypeVal on din: null
$(rq "in vpiVectorVal on din" "vpi_register_cb: vpiVectorVal")
requests: cbValueChange in vpiVectorVal on din: null
$(rq "in vpiScalarVal on din" "vpi_register_cb: vpiScalarVal of an object that is not one bit")
requests: cbValueChange in vpiScalarVal on din: null
requests: in vpiSuppressVal on din: status 0, untouched
requests: cbValueChange in vpiSuppressVal on din: handle
requests: in vpiBinStrVal on clk: status 0, untouched
requests: cbValueChange in vpiBinStrVal on clk: handle
requests: clk=1 at 5 ns, din read 00000000
$(rq "inertial put after 20 ns" "$delay"
rq "transport put after 20 ns" "$delay"
rq "pure transport put after 20 ns" "$delay")
requests: inertial put after 0 ns: status 0, untouched
$(rq "put 101X on state" "$range"
rq "put 1Z0 on state" "$range"
rq "put U1 on state" "$range"
rq "put 1W on state" "$range")
requests: put 1H0 on state: status 0, untouched
requests: clk=0 at 10 ns, din read 00001111
requests: at 11 ns din=00001111 state=6
requests: at 31 ns din=00001111 state=6
P:info: simulation stopped by --stop-time @40ns
$(rq "cbAfterDelay at the end" "$ended_cb")
requests: end: cbAfterDelay null
$(rq "cbEndOfSimulation at the end" "$ended_cb")
requests: end: cbEndOfSimulation null
$(rq "put at the end" "vpi_put_value: the simulation has ended")
requests: end: din=00001111
requests: get at the end: status 0, untouched" "loading VPI module '$L/vpi_requests.so'
VPI module loaded!
vpi_get_vlog_info: no record
vpi_get_vlog_info: no record
vpi_register_cb: vpiNet, vpiHexStrVal
vpi_register_cb: vpiObjTypeVal
vpi_register_cb: vpiVectorVal
vpi_register_cb: vpiScalarVal of an object that is not one bit
$delay
$delay
$delay
$range
$range
$range
$range
$ended_cb
$ended_cb
vpi_put_value: the simulation has ended" -- "$B" --vpi="$L/vpi_requests.so" --stop-time=40ns

# --- A fault in a library's constructor while it is opened is the plug-in's fault: named,
# status 1, and the outputs as for a fault in its start-up routine ---
for k in vpi vhpi; do
  rm -f "$work/ct.vcd"
  loading="loading VPI module '$L/vpi_ctor_fault.so'"
  [ $k = vhpi ] && loading="loading VHPI library '$L/vpi_ctor_fault.so'"
  NORM="$bt_strip" expect "${k}_constructor_fault_bad" 1 "P:error: NULL access dereferenced" "$loading" \
    -- "$B" --$k="$L/vpi_ctor_fault.so" --vcd=ct.vcd --stop-time=20ns
  [ ! -e "$work/ct.vcd" ]
  check "${k}_constructor_fault_no_file" $?
done

# --- A plug-in that goes wrong ---
# A fault inside a callback is the plug-in's: no VHDL process is running.
NORM="$bt_strip" expect vpi_callback_fault_bad 1 "P:error: NULL access dereferenced
P:error: simulation failed" "loading VPI module '$L/vpi_crash.so'
VPI module loaded!" -- "$B" --vpi="$L/vpi_crash.so" +crash=null --stop-time=20ns
# A fault in a start-up routine or in an end-of-simulation routine ends the run as any fatal
# error: the diagnostic, exit 1, the text printed before it, and waveform files complete or gone.
crash_files() {
  rm -f "$work/w.vcd.gz" "$work/w.opt"
  NORM="$bt_strip" expect "vpi_${1}_fault_bad" 1 "$2" "$3" -- "$B" --vpi="$L/vpi_crash.so" "+crash=$1" \
    --vcdgz=w.vcd.gz --write-wave-opt=w.opt --stop-time=20ns
  { [ ! -e "$work/w.vcd.gz" ] || gzip -t "$work/w.vcd.gz"; } 2>/dev/null
  check "vpi_${1}_fault_vcdgz" $?
  [ ! -e "$work/w.opt" ] || [ -s "$work/w.opt" ]
  check "vpi_${1}_fault_wave_opt" $?
}
crash_files startup "P:error: NULL access dereferenced" "loading VPI module '$L/vpi_crash.so'"
crash_files end "P:info: simulation stopped by --stop-time @20ns
P:error: NULL access dereferenced" "loading VPI module '$L/vpi_crash.so'
VPI module loaded!"
# The trace of a plug-in that aborts holds every line written before the abort.
{ (cd "$work" && "$B" --vpi="$L/vpi_crash.so" +crash=abort --vpi-trace=abort.txt --stop-time=20ns) >/dev/null 2>&1; } 2>/dev/null
sed -E "$hnorm" "$work/abort.txt" >"$work/trace"
[ "$(tail -2 "$work/trace")" = "vpi call callback H cbAfterDelay
 vpi_get_time (NULL, {mtype=vpiSimTime}) = 12ns" ]
check vpi_trace_written_through $?
# A trace file that cannot be created is fatal when it is the one used; one that a later option
# replaces is not created at all.
for k in vpi vhpi; do
  expect "${k}_trace_unwritable_bad" 1 "P:error: cannot open $k trace file 'no/t.txt'" "" \
    -- "$B" --$k-trace=t.txt --$k-trace=no/t.txt --stop-time=0ns
  for rest in --$k-trace --$k-trace=t.txt; do
    expect "${k}_trace_unwritable_then_${rest#--}" 0 "P:info: simulation stopped by --stop-time @0ms" "" \
      -- "$B" --$k-trace=no/t.txt "$rest" --stop-time=0ns
  done
done

# A trace file is made once the options are decoded and checked against the other outputs:
# --help makes none, so one that could not be created is no error then. A trace that cannot be
# written is reported once, when its lines are written (at the latest at the end), and the run
# exits with 1.
expect vpi_trace_unopenable_with_help 0 "$("$B" --help)" "" \
  -- "$B" --vpi-trace=/nonexistent/x --help
expect vhpi_trace_unopenable_with_help 0 "$("$B" --help)" "" \
  -- "$B" --vhpi-trace=/nonexistent/x --help
expect vpi_trace_unwritable_bad 1 "5
P:info: simulation stopped by --stop-time @20ns
P:error: cannot write /dev/full" "loading VPI module '$L/vpi_both.so'
VPI module loaded!" -- "$B" --vpi="$L/vpi_both.so" --vpi-trace=/dev/full --stop-time=20ns
# --- A co-simulation client in one run: handles asked for before elaboration find nothing, and
# each look-up says why; the
# walk sees both modules; miso, '1' from 120 ns for 40 ns in every 70 once out of reset, forced to '0' from 200 ns (during the first exchange, so that dout
# is wrong from 365 ns on) and released at 285 ns, after which the testbench's own miso comes
# back ('0' at 300, '1' at 330, '0' at 370 ns); the finish from the clk routine at 400 ns ends
# the run before --stop-time, after the checks of that cycle ---
faux() { echo "test_spi_link1.vhd:195:7:@${1}ns:(assertion error): dout faux"; }
expect vpi_client 0 "client: ZELK, 3 arguments, last --stop-time=1us
client: before elaboration by name null, modules null, scan null
client: start at 0 ns
client: module test_spi_link1 nets 14
client: module test_spi_link1.m nets 10
client: miso=1 at 120 ns
client: miso=0 at 160 ns
client: miso=1 at 190 ns
client: miso=0 at 200 ns
client: read-write at 200 ns miso=0
client: miso=1 at 285 ns
client: read-only at 285 ns miso=1
client: miso=0 at 300 ns
client: miso=1 at 330 ns
$(faux 370)
client: miso=0 at 370 ns
$(faux 380)
$(faux 390)
client: finish 1 at 400 ns
$(faux 400)
client: end at 400 ns, clk changes 80" "loading VPI module '$L/vpi_client.so'
vpi_iterate: no design before the simulation starts (iterate in a cbStartOfSimulation routine)
vpi_scan: no iterator
vpi_handle_by_name: no design before the simulation starts (look it up in a cbStartOfSimulation routine)
VPI module loaded!" -- "$B" --vpi="$L/vpi_client.so" --stop-time=1us

# --- Callback records as clients use them: the time and value records of every registration
# lived on the stack of the registering routine; each routine reads its own record, filled with
# the current time and the new value in the registered type and format, or with nothing when the
# time or the value is suppressed (busy, driven from 'U' to '0' at 0 ns). miso is forced and released in one routine at 50 ns (no
# change), forced at 60 ns, and forced again and released in one routine at 65 ns (back to the
# testbench's value); then the testbench's own changes. After the run the kept handles are
# stale, also from an atexit handler ---
miso_line() { echo "cbdata: miso=$1 at $2 ns, time null, value suppressed"; }
stale='vpi: stale or invalid handle'
expect vpi_callback_records 0 "cbdata: start, time 0 ns
cbdata: busy=0 at 0 ns, time suppressed
cbdata: clk=1 at 5 ns
cbdata: removed in its routine 1 then 0 at 5 ns
cbdata: clk=0 at 10 ns
cbdata: force and release at 50 ns
$(miso_line 1 60)
$(miso_line 0 65)
$(miso_line 1 120)
$(miso_line 0 160)
$(miso_line 1 190)
cbdata: busy=1 at 205 ns, time suppressed
$(miso_line 0 230)
$(miso_line 1 260)
$(miso_line 0 300)
$(miso_line 1 330)
cbdata: busy=0 at 365 ns, time suppressed
$(miso_line 0 370)
P:info: simulation stopped by --stop-time @380ns
cbdata: end, time 380 ns, clk calls wrong 0
cbdata: removed after its end 0
cbdata: after exit type 0, stale" "loading VPI module '$L/vpi_cbdata.so'
VPI module loaded!
vpi_remove_cb: removed already
$stale
$stale" -- "$B" --vpi="$L/vpi_cbdata.so" --stop-time=380ns

# --- VHPI ---
vhpi_out="vhpi: before 0 sev=1 msg=(no error message) str=null file=null line=-1
vhpi: put_value 1 sev=3 msg=vhpi_put_value not implemented str=ZELK Error VHPI_0001 file=null line=-1
vhpi: assert 1 sev=3 msg=vhpi_assert not implemented str=ZELK Error VHPI_0001 file=null line=-1
vhpi: again 1 sev=3 msg=vhpi_is_printable not implemented str=ZELK Error VHPI_0001 file=null line=-1"
stop0='P:info: simulation stopped by --stop-time @0ms'
expect vhpi_startup_routines 0 "$vhpi_out
$stop0" "loading VHPI library '$L/vhpi_calls.so'
VHPI module loaded and vhpi_startup_routines functions called!" -- "$B" --vhpi="$L/vhpi_calls.so" --stop-time=0ns
expect vhpi_registration 0 "vhpi: registration
$vhpi_out
$stop0" "loading VHPI library '$L/vhpi_calls.so' with registration function 'registration'
VHPI module loaded and registration function called!" -- "$B" --vhpi="$L/vhpi_calls.so:registration" --stop-time=0ns
expect vhpi_registration_missing_bad 1 "P:error: cannot load VHPI module '$L/vhpi_calls.so' with entry point 'nothere'" \
  "loading VHPI library '$L/vhpi_calls.so' with registration function 'nothere'
registration function 'nothere' not found" -- "$B" --vhpi="$L/vhpi_calls.so:nothere"
expect vhpi_no_startup_bad 1 "P:error: cannot load VHPI module '$L/vpi_empty.so'" \
  "loading VHPI library '$L/vpi_empty.so'
vhpi_startup_routines not found" -- "$B" --vhpi="$L/vpi_empty.so"
# An empty library name is a library that cannot be loaded, not the simulator itself.
expect vhpi_empty_library_bad 1 "P:error: cannot load VHPI module '' with entry point 'abort'" \
  "loading VHPI library '' with registration function 'abort'
empty library name" -- "$B" --vhpi=:abort --stop-time=0ns
expect vhpi_empty_library_no_entry_bad 1 "P:error: cannot load VHPI module ''" "loading VHPI library ''
empty library name" -- "$B" --vhpi=: --stop-time=0ns
expect vhpi_option_incorrect_bad 1 "P:error: incorrect option '--vhpi='" "" -- "$B" --vhpi=
NORM="$hnorm" expect vhpi_trace 0 "vhpi_check_error (H) return 0
vhpi: before 0 sev=1 msg=(no error message) str=null file=null line=-1
vhpi_put_value (NULL, NULL, 7 {invalid mode}) return 1 [not implemented]
vhpi_check_error (H) return 1
vhpi: put_value 1 sev=3 msg=vhpi_put_value not implemented str=ZELK Error VHPI_0001 file=null line=-1
vhpi_control (3 {invalid command}, 0) return 1 [not implemented]
vhpi_schedule_transaction (NULL, NULL, 2, {5ns}, vhpiTransport, NULL) return 1 [not implemented]
vhpi_assert (3, \"VHPI foreign application error\") return 1 [not implemented]
vhpi_assert (1, \"at 7\") return 1 [not implemented]
vhpi_check_error (H) return 1
vhpi: assert 1 sev=3 msg=vhpi_assert not implemented str=ZELK Error VHPI_0001 file=null line=-1
vhpi_get_time (NULL, NULL) [not implemented]
vhpi_is_printable (a) return 0 [not implemented]
vhpi_check_error (H) return 1
vhpi: again 1 sev=3 msg=vhpi_is_printable not implemented str=ZELK Error VHPI_0001 file=null line=-1
$stop0" "loading VHPI library '$L/vhpi_calls.so'
VHPI module loaded and vhpi_startup_routines functions called!" -- "$B" --vhpi="$L/vhpi_calls.so" --vhpi-trace --stop-time=0ns
expect vhpi_trace_unwritable_bad 1 "P:error: cannot write /dev/full
$vhpi_out
$stop0" "loading VHPI library '$L/vhpi_calls.so'
VHPI module loaded and vhpi_startup_routines functions called!" -- "$B" --vhpi="$L/vhpi_calls.so" --vhpi-trace=/dev/full --stop-time=0ns
# Both traces to one file share its stream: every line of each, in call order.
expect vpi_vhpi_trace_shared 0 "5
$vhpi_out
P:info: simulation stopped by --stop-time @20ns" "loading VPI module '$L/vpi_both.so'
VPI module loaded!
loading VHPI library '$L/vhpi_calls.so'
VHPI module loaded and vhpi_startup_routines functions called!" \
  -- "$B" --vpi="$L/vpi_both.so" --vhpi="$L/vhpi_calls.so" --vpi-trace=t.txt --vhpi-trace=t.txt --stop-time=20ns
sed -E "$hnorm" "$work/t.txt" >"$work/trace"
same vpi_vhpi_trace_shared_file "$work/trace" "vpi_register_cb ({reason=cbAfterDelay, obj=NULL, time=10ns}) = H
vhpi_check_error (H) return 0
vhpi_put_value (NULL, NULL, 7 {invalid mode}) return 1 [not implemented]
vhpi_check_error (H) return 1
vhpi_control (3 {invalid command}, 0) return 1 [not implemented]
vhpi_schedule_transaction (NULL, NULL, 2, {5ns}, vhpiTransport, NULL) return 1 [not implemented]
vhpi_assert (3, \"VHPI foreign application error\") return 1 [not implemented]
vhpi_assert (1, \"at 7\") return 1 [not implemented]
vhpi_check_error (H) return 1
vhpi_get_time (NULL, NULL) [not implemented]
vhpi_is_printable (a) return 0 [not implemented]
vhpi_check_error (H) return 1
vpi call callback H cbAfterDelay
 vpi_get_time (NULL, {mtype=vpiSimTime}) = 10ns
vpi end callback H"

finish
