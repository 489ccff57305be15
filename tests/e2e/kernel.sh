#!/usr/bin/env bash
# The simulation cycle on fixture designs: time steps, delta cycles, stop limits, reports and
# assertions, process order and names.
. "$(dirname "$0")/lib/check.sh"
NORM="$bt_strip"
T="$(realpath "$1")/tests"

expect tick_stop_time 0 "tick.vhd:8:5:@7ns:(report note): tick
tick.vhd:8:5:@14ns:(report note): tick
P:info: simulation stopped by --stop-time @14ns" "" -- "$T/fixture_tick" --stop-time=20ns
expect tick_stop_at_event 0 "tick.vhd:8:5:@7ns:(report note): tick
tick.vhd:8:5:@14ns:(report note): tick
P:info: simulation stopped by --stop-time @14ns" "" -- "$T/fixture_tick" --stop-time=14ns
expect tick_no_run 0 "" "" -- "$T/fixture_tick" --no-run
# The limits hold before the first cycle: a first event past the stop time runs no cycle.
expect tick_stop_time_zero 0 "P:info: simulation stopped by --stop-time @0ms" "" -- "$T/fixture_tick" --stop-time=0ns
expect tick_stop_before_first_event 0 "P:info: simulation stopped by --stop-time @0ms" "" -- \
  "$T/fixture_tick" --stop-time=5ns
expect tick_stop_delta_zero 0 "P:info: simulation stopped @0ms by --stop-delta=0" "" -- "$T/fixture_tick" --stop-delta=0

# Work due at Time'Last beyond the stop time stops the run like any other; without a stop time
# it runs there.
expect last_time_stop_time 0 "last_time.vhd:20:5:@0ms:(report note): w s=0
P:info: simulation stopped by --stop-time @0ms" "" -- "$T/fixture_last_time" --stop-time=50ns
expect last_time_runs 0 "last_time.vhd:20:5:@0ms:(report note): w s=0
last_time.vhd:20:5:@9223372036854775807fs:(report note): w s=7
last_time.vhd:12:5:@9223372036854775807fs:(report note): p woke s=7" "" -- "$T/fixture_last_time" --stop-delta=100

expect delta_limit 0 "P:info: simulation stopped @0ms by --stop-delta=10" "" -- "$T/fixture_delta" --stop-delta=10
expect delta_default_limit 0 "P:info: simulation stopped @0ms by --stop-delta=5000" "" -- "$T/fixture_delta"
# --stop-delta=N allows N delta cycles at every time: at 0 ns, where the first cycle is a delta
# after the initialization, and after a time step, whose own cycle is not one.
runs=""
for k in 0 1 2 3; do runs="${runs}delta_count.vhd:8:5:@0ms:(report note): run $k
"; done
for k in 4 5 6 7; do runs="${runs}delta_count.vhd:8:5:@5ns:(report note): run $k
"; done
for k in 8 9 10 11; do runs="${runs}delta_count.vhd:8:5:@10ns:(report note): run $k
"; done
expect delta_limit_same_at_every_time 0 "${runs}P:info: simulation stopped @10ns by --stop-delta=3" "" -- \
  "$T/fixture_delta_count" --stop-delta=3
# A postponed process resumed at Time'Last runs at the end of that time step.
expect last_time_postponed_runs 0 "last_post.vhd:20:5:@0ms:(report note): w s=0 event=0
last_post.vhd:20:5:@9223372036854775807fs:(report note): w s=7 event=1" "" -- "$T/fixture_last_time_postponed"
# Delta cycles at Time'Last in which no process runs still lead to the next: implicit signals
# of zero delay change in them, and the postponed process runs after the last.
expect last_time_deltas_without_processes 0 "last_deltas.vhd:20:5:@0ms:(report note): w e=0 q=1
last_deltas.vhd:30:5:@0ms:(report note): pw e=0 q=1
last_deltas.vhd:20:5:@9223372036854775807fs:(report note): w e=7 q=1
last_deltas.vhd:30:5:@9223372036854775807fs:(report note): pw e=7 q=1" "" -- "$T/fixture_last_time_deltas"
# A force asked for at Time'Last makes a delta cycle there: the postponed processes wait for it.
expect last_time_force_before_postponed 0 "last_force.vhd:20:5:@9223372036854775807fs:(report note): w s=5" "" -- \
  "$T/fixture_last_time_force"
# A process with a sensitivity list may not ask for a delay either.
expect sensitized_delay_bad 1 "P:error: wait statement in a sensitized process
P:error: simulation failed" "" -- "$T/fixture_sens_delay" --stop-time=10ns

expect final_ends_silently 0 "final.vhd:5:5:@0ms:(report note): a
final.vhd:11:5:@3ns:(report note): b" "" -- "$T/fixture_final"

# A failing finalizer names no process, leaves the later ones to run and fails the run, with the
# statistics of any failed run.
expect final_check_bad 1 "final_check.vhd:5:5:@0ms:(report note): p
P:info: simulation stopped by --stop-time @0ms
final_check.vhd:20:5:@0ms:(report note): fin a
P:error: bound check failure at final_check.vhd:30
final_check.vhd:40:5:@0ms:(report note): fin c
P:error: simulation failed" "" -- "$T/fixture_final_check" --stop-time=10ns
NORM='/(Number of processes: |:error: )/!d' expect final_check_stats_bad 1 "P:error: bound check failure at final_check.vhd:30
Number of processes: 1
P:error: simulation failed" "" -- "$T/fixture_final_check" --stop-time=10ns --stats

lines='asserts.vhd:6:5:@0ms:(assertion note): n0
asserts.vhd:8:5:@1ns:(assertion warning): w1
asserts.vhd:10:5:@2ns:(assertion error): e2
asserts.vhd:12:5:@3ns:(assertion failure): f3'
failed='P:error: assertion failed
in process .asserts(behav).p'
expect asserts_default_level 1 "$lines
$failed
P:error: simulation failed" "" -- "$T/fixture_asserts"
expect asserts_expect_failure 0 "$lines
$failed" "" -- "$T/fixture_asserts" --expect-failure
expect asserts_level_error 1 "asserts.vhd:6:5:@0ms:(assertion note): n0
asserts.vhd:8:5:@1ns:(assertion warning): w1
asserts.vhd:10:5:@2ns:(assertion error): e2
$failed
P:error: simulation failed" "" -- "$T/fixture_asserts" --assert-level=error
expect asserts_level_none 1 "$lines
asserts.vhd:14:5:@4ns:(assertion warning): Assertion violation
asserts.vhd:16:5:@5ns:(report note): 
asserts.vhd:18:5:@6ns:(assertion ???): odd
$failed
P:error: simulation failed" "" -- "$T/fixture_asserts" --assert-level=none
expect asserts_disabled 0 "asserts.vhd:16:5:@5ns:(report note): " "" -- "$T/fixture_asserts" --asserts=disable
expect asserts_disabled_at_0 1 "asserts.vhd:8:5:@1ns:(assertion warning): w1
asserts.vhd:10:5:@2ns:(assertion error): e2
asserts.vhd:12:5:@3ns:(assertion failure): f3
$failed
P:error: simulation failed" "" -- "$T/fixture_asserts" --asserts=disable-at-0
expect asserts_ieee_policy_only 1 "$lines
$failed
P:error: simulation failed" "" -- "$T/fixture_asserts" --asserts=disable --ieee-asserts=enable --asserts=enable --ieee-asserts=disable

names=':hier:b1:s
:hier(rtl):b1:s
:hier:g(1):p_gen:
:hier:g(2):p_gen:'
run_order='run process .hier(rtl).p_top [ADDR]
run process .hier(rtl).b1.p_blk [ADDR]
hier.vhd:13:7:@0ms:(report note): :hier:b1:s
hier.vhd:14:7:@0ms:(report note): :hier(rtl):b1:s
run process .hier(rtl).g(1).p_gen [ADDR]
hier.vhd:18:7:@0ms:(report note): :hier:g(1):p_gen:
run process .hier(rtl).g(2).p_gen [ADDR]
hier.vhd:18:7:@0ms:(report note): :hier:g(2):p_gen:
Now is 1ns +0
run process .hier(rtl).g(2).p_gen [ADDR]
hier.vhd:20:7:@1ns:(report note): g2 woke
run process .hier(rtl).p_top [ADDR]
hier.vhd:8:5:@1ns:(report note): top woke
Now is 2ns +0
run process .hier(rtl).g(2).p_gen [ADDR]
hier.vhd:22:7:@2ns:(assertion failure): deep
P:error: assertion failed
in process .hier(rtl).g(2).p_gen
P:error: simulation failed'
NORM="$addr_norm;$bt_strip" expect hier_trace_processes 1 "$run_order" "" -- "$T/fixture_hier" --trace-processes --stop-time=5ns
NORM="$addr_norm;$bt_strip" expect hier_trace_threads 1 "$run_order" "" -- "$T/fixture_hier" --threads=4 --trace-processes --stop-time=5ns
expect hier_disp_time 0 "hier.vhd:13:7:@0ms:(report note): :hier:b1:s
hier.vhd:14:7:@0ms:(report note): :hier(rtl):b1:s
hier.vhd:18:7:@0ms:(report note): :hier:g(1):p_gen:
hier.vhd:18:7:@0ms:(report note): :hier:g(2):p_gen:
Now is 1ns +0
hier.vhd:20:7:@1ns:(report note): g2 woke
hier.vhd:8:5:@1ns:(report note): top woke
P:info: simulation stopped by --stop-time @1ns" "" -- "$T/fixture_hier" --disp-time --stop-time=1ns

# A process registered by a running process is resumed with it in one cycle.
expect late_registration 0 "late.vhd:20:5:@1ns:(report note): q s=1
late.vhd:12:5:@1ns:(report note): p s=1" "" -- "$T/fixture_late"
# Late processes beside the others: their static nodes on top of a general wait's node and under
# a later one, a late driver on a signal that had none; every change wakes all of them.
expect late_registration_table 0 "late_table.vhd:20:5:@0ms:(report note): w u=0
late_table.vhd:30:5:@2ns:(report note): b s=1
late_table.vhd:10:5:@2ns:(report note): f s=1
late_table.vhd:30:5:@2ns:(report note): a s=1
late_table.vhd:20:5:@2ns:(report note): w u=11
late_table.vhd:30:5:@3ns:(report note): a s=2
late_table.vhd:30:5:@3ns:(report note): b s=2
late_table.vhd:10:5:@3ns:(report note): f s=2
late_table.vhd:20:5:@3ns:(report note): w u=12" "" -- "$T/fixture_late_table" --stop-time=10ns
# A late driver on a std_logic signal that had one driver when it was ordered: resolved.
expect late_driver_std_logic 0 "late_std_logic.vhd:30:5:@0ms:(report note): s=U
late_std_logic.vhd:30:5:@0ms:(report note): s=1
late_std_logic.vhd:30:5:@1ns:(report note): s=X
late_std_logic.vhd:30:5:@2ns:(report note): s=1" "" -- "$T/fixture_late_std_logic" --stop-time=10ns
# Late drivers on one element of resolved composites drive the whole composite: the element
# named takes the new value beside the old drivers, the other keeps its own in the new driver.
line='late_group.vhd:30:5:@'
expect late_driver_group_element 0 "${line}0ms:(report note): ga=(0, 0) gb=(0, 0) gc=(0, 0)
${line}0ms:(report note): ga=(3, 30) gb=(3, 30) gc=(3, 30)
${line}1ns:(report note): ga=(1003, 60) gb=(6, 1030) gc=(1003, 2030)" "" -- "$T/fixture_late_group" --stop-time=2ns

# A direct driver of a resolved composite's element is active only when its process assigns it:
# a force and a release of the other element's 'transaction leave the composite quiet.
expect group_direct_driver_activity 0 "group_direct.vhd:30:5:@0ms:(report note): w g=(0, 0) t0=1 t1=1
group_direct.vhd:30:5:@0ms:(report note): w g=(1, 10) t0=0 t1=0
group_direct.vhd:30:5:@2ns:(report note): w g=(1, 110) t0=1 t1=1" "" -- "$T/fixture_group_direct_active" --stop-time=5ns

# The stop time bounds a run that misses the error.
expect sens_wait_bad 1 "P:error: wait statement in a sensitized process
P:error: simulation failed" "" -- "$T/fixture_sens_wait" --stop-time=10ns

# Constant delays, the wait's entry point inlined as in the design: a negative one is the error,
# one past the last time never wakes its process, and with nothing else due the run ends.
expect wait_constant_negative_bad 1 "wait_constant.vhd:5:5:@1ns:(report note): p woke
P:error: negative timeout clause at wait_constant.vhd line 6
P:error: simulation failed" "" -- "$T/fixture_wait_constant" --stop-time=10ns
expect wait_constant_past_last_time 0 "wait_constant_last.vhd:5:5:@1ns:(report note): p woke" "" -- \
  "$T/fixture_wait_constant_last" --stop-time=10ns

# Faults of compiled code become diagnostics naming the process.
expect fault_null_access 1 "P:error: NULL access dereferenced
in process .fault_null(behav).p
P:error: simulation failed" "" -- "$T/fixture_fault_null"
expect fault_division 1 "P:error: overflow detected
in process .fault_div(behav).p
P:error: simulation failed" "" -- "$T/fixture_fault_div"

# A zero-delay assignment of a signal's own value is a transaction wherever its delta cycle is
# seen: the postponed processes run in that delta (no event there), and 'transaction and 'quiet
# of a prefix without the activity bit see it, through a kernel and through a direct driver.
line='skip.vhd:'
expect postponed_after_unchanged_assignment 0 "${line}60:5:@0ms:(report note): C tr=1 qu=1 utr=1
${line}50:5:@0ms:(report note): A s0=0 event=0
${line}55:5:@0ms:(report note): B a0=0 event=0
${line}50:5:@4ns:(report note): A s0=1 event=0
${line}55:5:@14ns:(report note): B a0=1 event=0
${line}60:5:@24ns:(report note): C tr=0 qu=0 utr=0
${line}60:5:@24ns:(report note): C tr=0 qu=1 utr=0" "" -- "$T/fixture_postponed_skip" --stop-time=30ns

# A one-byte signal alone on the active chain: its event and activity read as after any update,
# in the delta of its change (a sensitized process), at the end of the step (a postponed one),
# and no more in a later step (a process woken between the edges).
line='lone.vhd:'
expect lone_update_flags 0 "${line}30:5:@0ms:(report note): c1=0 event=0 active=0 last=0
${line}35:5:@0ms:(report note): c2=0 event=0 active=0 last=0
${line}30:5:@5ns:(report note): c1=1 event=1 active=1 last=0
${line}40:5:@7ns:(report note): c1=1 event=0 active=0 last=0
${line}41:5:@7ns:(report note): c2=0 event=0 active=0 last=0
${line}35:5:@10ns:(report note): c2=1 event=1 active=1 last=0
${line}40:5:@12ns:(report note): c1=1 event=0 active=0 last=0
${line}41:5:@12ns:(report note): c2=1 event=0 active=0 last=0
${line}30:5:@15ns:(report note): c1=0 event=1 active=1 last=1
${line}40:5:@17ns:(report note): c1=0 event=0 active=0 last=1
${line}41:5:@17ns:(report note): c2=1 event=0 active=0 last=0
${line}35:5:@20ns:(report note): c2=0 event=1 active=1 last=1
${line}40:5:@22ns:(report note): c1=0 event=0 active=0 last=1
${line}41:5:@22ns:(report note): c2=0 event=0 active=0 last=1
${line}30:5:@25ns:(report note): c1=1 event=1 active=1 last=0
P:info: simulation stopped by --stop-time @25ns" "" -- "$T/fixture_lone_update" --stop-time=25ns

# std.env, flags and elaboration failures.
expect env_finish_status 3 "simulation finished @2ns with status 3" "" -- "$T/fixture_env_finish" --stop-time=10ns
expect env_finish_status_low_byte_zero 1 "simulation finished @2ns with status 256" "" -- "$T/fixture_env_finish256"
# A protected method that ends the test leaves its lock held: the finalizers still call the
# object's methods and finalize it, and the run keeps its status.
fin='prot.vhd:8:5:@1ns:(report note): count 2
prot.vhd:9:5:@1ns:(report note): finalized'
expect protected_finish 3 "simulation finished @1ns with status 3
$fin" "" -- "$T/fixture_prot_finish" --stop-time=10ns
expect protected_stop 0 "simulation stopped @1ns
$fin" "" -- "$T/fixture_prot_stop" --stop-time=10ns
NORM='/^  from: /d' expect protected_failure 1 "prot.vhd:7:7:@1ns:(assertion failure): mismatch
P:error: assertion failed
in process .prot(behav).p
$fin
P:error: simulation failed" "" -- "$T/fixture_prot_failure" --stop-time=10ns
expect env_stop_in_elaboration 0 "simulation stopped @0ms" "" -- "$T/fixture_env_elab_stop" --stop-time=10ns
expect env_stop_in_elaboration_expect_failure 1 "simulation stopped @0ms
P:error: error expected, but none occurred" "" -- "$T/fixture_env_elab_stop" --expect-failure
expect flags_bad 1 "P:error: QON is not consistent with the flags used for your design" "" -- "$T/fixture_bad_flags"
expect flags_bad_after_stop_option 0 "" "" -- "$T/fixture_bad_flags" --has-feature=vcd
expect elab_error_bad 1 "P:error: bound check failure at elab_error.vhd:12
P:error: error during elaboration" "" -- "$T/fixture_elab_error"
expect elab_error_expect_failure 0 "P:error: bound check failure at elab_error.vhd:12
P:error: error during elaboration" "" -- "$T/fixture_elab_error" --expect-failure

# Finalizers that end by a finish or a stop inside a protected method free its lock: the next
# one calls the object's method and finalizes it; the finish's status stays.
expect protected_finalizer_end 4 "simulation stopped @1ns
simulation finished @1ns with status 4
simulation stopped @1ns
$fin" "" -- "$T/fixture_prot_final_end" --stop-time=10ns
# A driver declared during the run keeps its transactions beside a postponed process: the
# transaction of s1 at 4 ns makes the last delta of the step, where s0'event is false.
expect postponed_late_driver 0 "late_skip.vhd:50:5:@0ms:(report note): s0=0 event=0
late_skip.vhd:50:5:@4ns:(report note): s0=1 event=0" "" -- "$T/fixture_postponed_late_driver" --stop-time=10ns

finish
