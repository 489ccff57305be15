#!/usr/bin/env bash
# The signal engine on fixture designs: sources, resolution, waveform edits, ports, forcing.
. "$(dirname "$0")/lib/check.sh"
T="$(realpath "$1")/tests"

expect sig_two_sources_bad 1 "P:error: several sources for unresolved signal
P:error: error during elaboration" "for signal: (unknown signal)" -- "$T/fixture_sig_two_sources"

# r has two drivers and calls its resolver at initialization and at 1 ns; s has one driver and
# the bound std_logic resolver, so it is never resolved.
expect sig_resolve 0 "resolve.vhd:3:5:@0ms:(report note): resolve r: 2 of 2 drivers
resolve.vhd:20:5:@0ms:(report note): r=U s=U
resolve.vhd:3:5:@1ns:(report note): resolve r: 2 of 2 drivers
resolve.vhd:20:5:@1ns:(report note): r=X s=1" "" -- "$T/fixture_sig_resolve"

expect sig_wave 0 "wave.vhd:30:5:@0ms:(report note): v=0
wave.vhd:40:5:@0ms:(report note): g=U
wave.vhd:40:5:@2ns:(report note): g=1
wave.vhd:30:5:@5ns:(report note): v=1
wave.vhd:40:5:@9ns:(report note): g=Z
wave.vhd:30:5:@10ns:(report note): v=2
wave.vhd:30:5:@12ns:(report note): v=4
wave.vhd:30:5:@25ns:(report note): v=5
wave.vhd:30:5:@33ns:(report note): v=7
wave.vhd:30:5:@55ns:(report note): v=9
wave.vhd:30:5:@62ns:(report note): v=10
wave.vhd:30:5:@70ns:(report note): v=11" "" -- "$T/fixture_sig_wave"
# A register whose drivers are all disconnected keeps what they last gave: a driving force hides
# that value only while it holds, when made after the last disconnection (r) or while a driver is
# still connected and then changes (q).
expect force_register_release 0 "force_register.vhd:40:5:@0ms:(report note): r=0 q=0
force_register.vhd:40:5:@2ns:(report note): r=7 q=7
force_register.vhd:40:5:@10ns:(report note): r=7 q=2
force_register.vhd:40:5:@12ns:(report note): r=50 q=2
force_register.vhd:40:5:@14ns:(report note): r=50 q=50
force_register.vhd:40:5:@21ns:(report note): r=7 q=7" "" -- "$T/fixture_force_register"

expect sig_port 0 "port.vhd:20:5:@0ms:(report note): po=0 a=0 pi=0 events=000
port.vhd:20:5:@0ms:(report note): po=1 a=1 pi=1 events=111
port.vhd:20:5:@3ns:(report note): po=2 a=2 pi=2 events=111" "" -- "$T/fixture_sig_port"
expect sig_port_loop_bad 1 "P:internal error: order_signal: being driving
P:error: simulation failed" "" -- "$T/fixture_sig_port_loop"
# An out port on one element of a resolved composite alone: its elements would be resolved with
# different sources.
expect sig_group_port_bad 1 "P:error: missing port sources for subelement of a resolved signal
P:error: simulation failed" "" -- "$T/fixture_group_port" --stop-time=10ns

expect sig_order 0 "order.vhd:10:5:@0ms:(report note): a
order.vhd:11:5:@0ms:(report note): b
order.vhd:12:5:@0ms:(report note): c
order.vhd:13:5:@0ms:(report note): d
order.vhd:11:5:@0ms:(report note): b
order.vhd:10:5:@0ms:(report note): a" "" -- "$T/fixture_sig_order"

expect sig_force 0 "force.vhd:30:5:@0ms:(report note): f=0
force.vhd:30:5:@0ms:(report note): f=1
force.vhd:30:5:@2ns:(report note): f=7
force.vhd:30:5:@4ns:(report note): f=2
force.vhd:30:5:@6ns:(report note): f=9
force.vhd:14:5:@8ns:(report note): driving=1 driving_value=3
force.vhd:30:5:@8ns:(report note): f=3
force.vhd:30:5:@10ns:(report note): f=5
force.vhd:30:5:@12ns:(report note): f=6
force.vhd:30:5:@14ns:(report note): f=3
force.vhd:30:5:@17ns:(report note): f=4" "" -- "$T/fixture_sig_force"
expect sig_group_open_bad 1 "P:internal error: Zelk_Signal_Create_Resolution: incomplete group
P:error: error during elaboration" "" -- "$T/fixture_sig_group_open" --stop-time=10ns
# A group announced for more elements than its composite has, followed by another object: the
# next object's start is refused before the group can take its signal.
expect sig_group_overrun_bad 1 "P:internal error: Zelk_Signal_Create_Resolution: incomplete group
P:error: error during elaboration" "" -- "$T/fixture_sig_group_overrun" --stop-time=10ns

# An assignment while forced reaches the driver, so the release leaves the driver's value, and a
# release that changes nothing makes no event; both force kinds.
expect sig_force_assign 0 "force_assign.vhd:30:5:@0ms:(report note): fe=1 event=0
force_assign.vhd:40:5:@0ms:(report note): fd=1 event=0
force_assign.vhd:30:5:@1ns:(report note): fe=5 event=1
force_assign.vhd:40:5:@1ns:(report note): fd=5 event=1
force_assign.vhd:10:5:@4ns:(report note): fe=5 fd=5" "" -- "$T/fixture_force_assign" --stop-time=10ns

# An assignment of the forced value while the force holds still reaches the driver: through the
# kernel's simple assignment and through compiled code's direct driver, which tells the kernel
# only of a value other than the driving one.
line='force_skip.vhd:10:5:@'
expect sig_force_assign_forced_value 0 "${line}0ms:(report note): s=0 s'driving_value=0 t=0 t'driving_value=0
${line}1ns:(report note): s=1 s'driving_value=1 t=1 t'driving_value=1
${line}2ns:(report note): s=5 s'driving_value=1 t=7 t'driving_value=1
${line}3ns:(report note): s=5 s'driving_value=5 t=7 t'driving_value=7
${line}4ns:(report note): s=5 s'driving_value=5 t=7 t'driving_value=7" "" -- "$T/fixture_force_skip"

# Several forces and releases in one update: the effective value moves once, from the value
# before the update; a forced clock shows no edge it never had.
expect sig_force_update 0 "force_update.vhd:30:5:@0ms:(report note): f=3 event=0 last=3
force_update.vhd:40:5:@0ms:(report note): c=1 event=0 rising=0
force_update.vhd:30:5:@1ns:(report note): f=0 event=1 last=3
force_update.vhd:30:5:@3ns:(report note): f=7 event=1 last=0
force_update.vhd:30:5:@4ns:(report note): f=0 event=1 last=7
force_update.vhd:30:5:@6ns:(report note): f=5 event=1 last=0
force_update.vhd:10:5:@7ns:(report note): f=5 last=0 c=1" "" -- "$T/fixture_force_update" --stop-time=10ns

# Released, an element of a resolved composite takes the value its resolution gives, in both
# modes; the other element keeps its value, and each force or release makes the composite
# active, and so the other element: its 'transaction toggles at each of them.
line='force_group.vhd:30:5:@'
expect sig_force_group_element 0 "${line}0ms:(report note): t=1 g=(0, 0)
${line}0ms:(report note): t=0 g=(3, 30)
${line}2ns:(report note): t=1 g=(3, 99)
${line}4ns:(report note): t=0 g=(3, 30)
${line}6ns:(report note): t=1 g=(3, 99)
${line}8ns:(report note): t=0 g=(3, 30)" "" -- "$T/fixture_force_group" --stop-time=10ns
# The actual of an out port, its driving value forced while the port's driver moved to 5: the
# release gives it the port's value.
line='port_force.vhd:30:5:@'
expect sig_force_port_actual 0 "${line}0ms:(report note): x=0 po=0
${line}0ms:(report note): x=1 po=1
${line}1ns:(report note): x=99 po=1
${line}3ns:(report note): x=5 po=5" "" -- "$T/fixture_port_force" --stop-time=10ns
# Before any event 'last_value is the current value, for values a port's own record gives.
expect sig_port_initial_last_value 0 "port_last.vhd:10:5:@0ms:(report note): pi=7 last=7 a=5 last=5" "" \
  -- "$T/fixture_port_last_value" --stop-time=1ns

finish
