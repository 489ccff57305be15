#!/usr/bin/env bash
# The --stats report of the real design: clock readings vary, so they and the run-dependent
# counters are normalised; the census of the design and the cycle counts are exact.
. "$(dirname "$0")/lib/check.sh"
B="$(realpath "$1")/test_spi_link1"

# Each clock reading reads T; counters that depend on the kernel's internals read N.
stats_norm='s/ *-?[0-9]+\.[0-9]{3}/ T/g
s/^(Number of delta cycles|Nbr of events|Nbr of active|Number of resumed processes|Average number of resumed processes per cycle): [0-9]+$/\1: N/'
times='wall: T  user: T  sys: T'
# 24 signals of the testbench and its ports plus 11 reference signals, each with one driver:
# 24 direct, 11 with scheduled waveforms; no signal keeps a resolution, so the table is one
# marker. Time steps at 0 and every 5 ns up to 600 ns.
report="total:          $times
 elab:          $times
 internal elab: $times
 cycle (sum):   $times
  processes:    $times
  resume:       $times
  update:       $times
  next compute: $times
Number of simple signals: 35
Number of signals with projected wave: 11
Number of non-driven simple signals: 0
Number of resolved simple signals: 0
Number of multi-sourced signals: 0
Number of signals whose activity is managed: 0
Number of drivers: 35
Number of direct drivers: 24
Number of signals per mode:
  B1:   0
  E8:   34
  E32:  0
  I32:  1
  I64:  0
  F64:  0

Propagation table length: 1
Propagation table count:
  end : 1
Number of delta cycles: N
Number of non-delta cycles: 121
Nbr of events: N
Nbr of active: N
Number of processes: 9
Number of sensitized processes: 7
Number of resumed processes: N
Average number of resumed processes per cycle: N"
NORM="$stats_norm" expect stats_design 0 "P:info: simulation stopped by --stop-time @600ns
$report" "" -- "$B" --stats --stop-time=600ns

# No cycle is run: the average is "-".
NORM= expect stats_no_run 0 "Number of delta cycles: 0
Number of non-delta cycles: 0
Average number of resumed processes per cycle: -" "" -- \
  bash -c "'$B' --stats --no-run | grep -E '^(Number of (delta|non-delta) cycles|Average)'"

# A writer watching the signals leaves the counts as they are: its listing of the watched
# signals and the statistics share the reset of the activity flags.
count_lines='^(Number of delta cycles|Nbr of events|Nbr of active|Number of resumed processes):'
plain_counts=$("$B" --stats --stop-time=2us | grep -E "$count_lines")
[ "$(echo "$plain_counts" | wc -l)" = 4 ]
check stats_counts_plain $?
for w in --vcd=/dev/null "--fst=$work/s.fst" "--wave=$work/s.zwf"; do
  NORM= expect "stats_counts_with_${w:2:3}" 0 "$plain_counts" "" -- \
    bash -c "'$B' --stats --stop-time=2us '$w' 2>/dev/null | grep -E '$count_lines'"
done

finish
