#!/usr/bin/env bash
# The design test_spi_link1 around spi_link, end to end: two exchanges checked against the
# reference waveforms on every falling clock edge, so any "faux" report is a fault.
. "$(dirname "$0")/lib/check.sh"
B="$(realpath "$1")/test_spi_link1"

# Both exchanges and their ends (365 ns, 585 ns) lie before the stop.
expect design_stop_600ns 0 "P:info: simulation stopped by --stop-time @600ns" "" -- "$B" --stop-time=600ns
# A mismatch would now stop the run with "simulation failed".
expect design_stop_2us_level_error 0 "P:info: simulation stopped by --stop-time @2us" "" -- \
  "$B" --stop-time=2us --assert-level=error
# The last time step before the stop time is reported: clk changes every 5 ns.
expect design_stop_between_steps 0 "P:info: simulation stopped by --stop-time @585ns" "" -- "$B" --stop-time=587ns
expect design_no_run 0 "" "" -- "$B" --no-run

# Run options that change nothing the design shows.
stop700='P:info: simulation stopped by --stop-time @700ns'
expect design_checks 0 "$stop700" "" -- "$B" --checks --stop-time=700ns
expect design_activity_all 0 "$stop700" "" -- "$B" --activity=all --stop-time=700ns
expect design_activity_none 0 "$stop700" "" -- "$B" --activity=none --stop-time=700ns

# At 5 ns clk_process wakes and makes clk '1'; in the next delta the processes sensitive to clk
# run, the one registered last first: P0 of m (registered when m is elaborated), P4, genere_miso.
tb='.test_spi_link1(behavior)'
NORM="$addr_norm" expect design_trace_processes_5ns 0 "Now is 5ns +0
run process $tb.clk_process [ADDR]
Now is 5ns +1
run process $tb.m@spi_link(behavioral_3).P0 [ADDR]
run process $tb.P4 [ADDR]
run process $tb.genere_miso [ADDR]
$B:info: simulation stopped by --stop-time @5ns" "" -- \
  sh -c "'$B' --trace-processes --disp-time --stop-time=5ns | sed -n '/^Now is 5ns +0\$/,\$p'"

# The thread layer runs the processes in the same order: every line is the same.
"$B" --trace-processes --disp-time --stop-time=100ns 2>&1 | sed -E "$addr_norm" >"$work/one_thread"
NORM="$addr_norm" expect design_threads_same_output 0 "$(<"$work/one_thread")" "" -- \
  "$B" --threads=4 --trace-processes --disp-time --stop-time=100ns

finish
