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

finish
