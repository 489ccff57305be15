#!/usr/bin/env bash
# Under valgrind's leak check, with every definite or possible leak an error of its own status
# (9), a run exits with its own status: the kernel's pools stay reachable to the end, and nothing
# of the run is lost. Not in the checked build, whose sanitizers valgrind cannot host.
. "$(dirname "$0")/lib/check.sh"
B="$(realpath "$1")/test_spi_link1"
if grep -qs '^ZELK_SANITIZE:BOOL=ON$' "$1/CMakeCache.txt"; then
  echo "SKIP: valgrind: the checked build's sanitizers cannot run under valgrind"
  finish
  exit
fi
# Under valgrind a run takes many times its own time.
limit_runs 300
vg="valgrind -q --leak-check=full --errors-for-leak-kinds=definite,possible --error-exitcode=9"
expect valgrind_dumps 0 "$B:info: simulation stopped by --stop-time @100ns" "" -- $vg "$B" --stop-time=100ns --vcd=/dev/null --fst=o.fst
expect valgrind_failed_run 1 "$B:error: cannot find in top entity generic 'foo'
$B:error: error during elaboration" "" -- $vg "$B" -gfoo=1 --stop-time=10ns
# A report's call stack and a fatal error's: the symboliser's sessions are given back at the end.
F="$(realpath "$1")/tests/fixture_bt_check"
expect valgrind_call_stacks 1 "bt.vhd:7:5:@0ms:(assertion warning): w
  from: work.bt.warn at bt_check.cc:$(grep -n '// @warn$' "$(dirname "$0")/../fixtures/bt_check.cc" | cut -d: -f1)
  from: process work.bt(behav).p at bt_check.cc:$(grep -n '// @proc-warn$' "$(dirname "$0")/../fixtures/bt_check.cc" | cut -d: -f1)
$F:error: bound check failure at bt.vhd:4
in process .bt(behav).p
  from: work.bt.\"<=\" at bt_check.cc:$(grep -n '// @check$' "$(dirname "$0")/../fixtures/bt_check.cc" | cut -d: -f1)
  from: process work.bt(behav).p at bt_check.cc:$(grep -n '// @proc-check$' "$(dirname "$0")/../fixtures/bt_check.cc" | cut -d: -f1)
$F:error: simulation failed" "" -- $vg "$F" --backtrace-severity=warning
finish
