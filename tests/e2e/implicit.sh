#!/usr/bin/env bash
# Implicit signals and port conversions on fixture designs.
. "$(dirname "$0")/lib/check.sh"
T="$(realpath "$1")/tests"

# s has events at 100, 105 and 115 ns and an unchanged transaction at 130 ns. At 115 ns the
# event wins over the scheduled return of s'stable(10 ns) to true, which moves to 125 ns.
line='imp.vhd:20:5:@'
expect imp_attrs 0 "${line}0ms:(report note): st=1 qu=1 dl=0 tr=1 st0=1
${line}100ns:(report note): st=0 qu=0 dl=0 tr=0 st0=0
${line}100ns:(report note): st=0 qu=0 dl=0 tr=0 st0=1
${line}105ns:(report note): st=0 qu=0 dl=1 tr=1 st0=0
${line}105ns:(report note): st=0 qu=0 dl=1 tr=1 st0=1
${line}110ns:(report note): st=0 qu=0 dl=2 tr=1 st0=1
${line}115ns:(report note): st=0 qu=0 dl=2 tr=0 st0=0
${line}115ns:(report note): st=0 qu=0 dl=2 tr=0 st0=1
${line}120ns:(report note): st=0 qu=0 dl=3 tr=0 st0=1
${line}125ns:(report note): st=1 qu=1 dl=3 tr=0 st0=1
${line}130ns:(report note): st=1 qu=0 dl=3 tr=1 st0=1
${line}140ns:(report note): st=1 qu=1 dl=3 tr=1 st0=1" "" -- "$T/fixture_imp_attrs"

# The guard is evaluated twice at initialization (the signal, then its net), then once per
# update in which en is active; b is disconnected while the guard is false.
expect imp_guard 0 "guard.vhd:3:5:@0ms:(report note): guard en=0
guard.vhd:3:5:@0ms:(report note): guard en=0
guard.vhd:20:5:@0ms:(report note): g=0 b=U
guard.vhd:20:5:@0ms:(report note): g=0 b=Z
guard.vhd:3:5:@10ns:(report note): guard en=1
guard.vhd:20:5:@10ns:(report note): g=1 b=Z
guard.vhd:20:5:@10ns:(report note): g=1 b=1
guard.vhd:3:5:@15ns:(report note): guard en=1
guard.vhd:3:5:@20ns:(report note): guard en=0
guard.vhd:20:5:@20ns:(report note): g=0 b=1
guard.vhd:20:5:@20ns:(report note): g=0 b=Z" "" -- "$T/fixture_imp_guard"

# The conversion runs at initialization and whenever a is active; pi has events only when the
# converted value changes.
expect imp_conv 0 "conv.vhd:3:5:@0ms:(report note): conv a=0
conv.vhd:20:5:@0ms:(report note): pi=0 active=0
conv.vhd:3:5:@5ns:(report note): conv a=1
conv.vhd:20:5:@5ns:(report note): pi=10 active=1
conv.vhd:3:5:@8ns:(report note): conv a=1
conv.vhd:3:5:@10ns:(report note): conv a=2
conv.vhd:20:5:@10ns:(report note): pi=20 active=1" "" -- "$T/fixture_imp_conv"

# Values of S'stable, S'quiet and S'delayed due past the last time are dropped: time never goes
# back, and the stable and quiet signals stay false after the event.
expect imp_past_last_time 0 "imp_last.vhd:30:5:@0ms:(report note): w st=1 qu=1 dl=0
imp_last.vhd:30:5:@2ns:(report note): w st=0 qu=0 dl=0
imp_last.vhd:22:5:@7ns:(report note): p st=0 qu=0 dl=0" "" -- "$T/fixture_imp_time_last" --stop-time=10ns

# Forces and releases of implicit signals are no activity of their prefix; a release leaves
# the value the prefix gives, with an event only when it changes.
expect imp_force 0 "imp_force.vhd:30:5:@0ms:(report note): st=1 qu=1 dl=0
imp_force.vhd:10:5:@8ns:(report note): st=1 qu=1 dl=0
imp_force.vhd:30:5:@10ns:(report note): st=0 qu=0 dl=0
imp_force.vhd:30:5:@11ns:(report note): st=0 qu=0 dl=1
imp_force.vhd:30:5:@12ns:(report note): st=1 qu=1 dl=1
imp_force.vhd:30:5:@13ns:(report note): st=0 qu=1 dl=1
imp_force.vhd:30:5:@14ns:(report note): st=1 qu=1 dl=1
imp_force.vhd:30:5:@15ns:(report note): st=0 qu=1 dl=1
imp_force.vhd:30:5:@16ns:(report note): st=1 qu=1 dl=1" "" -- "$T/fixture_imp_force" --stop-time=20ns

# A forced driving value of a prefix with no driver becomes its effective value.
expect imp_force_undriven 0 "imp_undriven.vhd:30:5:@0ms:(report note): a=1 b=1 c=1
imp_undriven.vhd:30:5:@1ns:(report note): a=X b=X c=X
imp_undriven.vhd:30:5:@3ns:(report note): a=1 b=1 c=1" "" -- "$T/fixture_imp_force_undriven" --stop-time=10ns

# Effective-value forces of undriven prefixes: the release gives each its initial '1' back with
# an event, which its stable, transaction and delayed signals see, as does d, the prefix of none.
line='imp_release.vhd:30:5:@'
expect imp_release_undriven 0 "${line}0ms:(report note): a=1 b=1 c=1 d=1 st=1 tr=1 dl=1
${line}1ns:(report note): a=X b=X c=X d=X st=0 tr=0 dl=1
${line}2ns:(report note): a=X b=X c=X d=X st=0 tr=0 dl=X
${line}3ns:(report note): a=1 b=1 c=1 d=1 st=0 tr=1 dl=X
${line}4ns:(report note): a=1 b=1 c=1 d=1 st=0 tr=1 dl=1
${line}7ns:(report note): a=1 b=1 c=1 d=1 st=1 tr=1 dl=1" "" -- "$T/fixture_imp_release_undriven" --stop-time=10ns
# Driving-value forces of s'stable, s'quiet and s'delayed released at 7 ns: each takes what its
# prefix gives then (s changed at 6 ns; it was 1 at 5 ns), not what it had at the force.
line='imp_force_out.vhd:30:5:@'
expect imp_force_out_release 0 "${line}0ms:(report note): x=1 q=1 y=0
${line}2ns:(report note): x=1 q=1 y=77
${line}7ns:(report note): x=0 q=0 y=1
${line}8ns:(report note): x=1 q=1 y=2" "" -- "$T/fixture_imp_force_out" --stop-time=10ns
# Forces of s'transaction over its toggling driver: no stale value at a release, a driving force
# that the prefix's transactions leave alone, one value per update (none at 3, 5, 7 and 9 ns).
line='imp_force_tr.vhd:30:5:@'
expect imp_force_transaction 0 "${line}0ms:(report note): t=1 last=1
${line}1ns:(report note): t=0 last=1
${line}4ns:(report note): t=1 last=0
${line}6ns:(report note): t=0 last=1
${line}8ns:(report note): t=1 last=0
${line}10ns:(report note): t=0 last=1" "" -- "$T/fixture_imp_force_transaction" --stop-time=12ns
# s'delayed(1 ns) of the actual of an out port changed at 7 and 8 ns: the second change falls
# due as the first matures, and both are seen.
line='delayed_port.vhd:30:5:@'
expect imp_delayed_port_actual 0 "${line}0ms:(report note): x=0 s=0
${line}8ns:(report note): x=1 s=0
${line}9ns:(report note): x=0 s=0" "" -- "$T/fixture_imp_delayed_port" --stop-time=12ns

# s'stable(2 ns) and s'quiet(2 ns) of an out port's actual, g(1)'quiet(2 ns) of a resolved
# composite whose element 0 has the transactions: the return to true due at 3 ns meets the
# prefix's second change or transaction there, so nothing changes until 5 ns.
line='stable_port.vhd:30:5:@'
expect imp_stable_port_actual 0 "${line}0ms:(report note): x=1 q=1 s=0 y=1 g(0)=0
${line}1ns:(report note): x=0 q=0 s=1 y=0 g(0)=1
${line}5ns:(report note): x=1 q=1 s=2 y=1 g(0)=2" "" -- "$T/fixture_imp_stable_port" --stop-time=8ns

# 'delayed of an in port with its own default and of an out port's actual start from the
# prefix's value (the actual's, the port driver's), and a release keeps that value.
line='delayed_init.vhd:10:5:@'
expect imp_delayed_init 0 "${line}0ms:(report note): x=3 y=4
${line}1ns:(report note): x=3 y=4
${line}2ns:(report note): x=3 y=4" "" -- "$T/fixture_imp_delayed_init" --stop-time=5ns

# 'quiet of a 'quiet: the inner one's activity at 6 ns, the time the outer one's return to true
# falls due, keeps the outer one false, with no event until 7 ns. 'transaction of a 'stable of a
# 'transaction: the 'stable's return due at 3 ns meets its prefix's event, and the outer
# 'transaction toggles once there.
line='imp_chain.vhd:30:5:@'
vline='imp_chain.vhd:40:5:@'
expect imp_of_implicit 0 "${line}0ms:(report note): r=1 r'last_value=1 q=1
${vline}0ms:(report note): v=1 u=1 t=1
${line}2ns:(report note): r=0 r'last_value=1 q=0
${vline}2ns:(report note): v=0 u=0 t=0
${line}3ns:(report note): r=1 r'last_value=0 q=0
${vline}3ns:(report note): v=1 u=0 t=1
${vline}4ns:(report note): v=0 u=1 t=1
${line}5ns:(report note): r=0 r'last_value=1 q=1
${line}7ns:(report note): r=1 r'last_value=0 q=0
P:info: simulation stopped by --stop-time @7ns" "" -- "$T/fixture_imp_chain" --stop-time=8ns

finish
