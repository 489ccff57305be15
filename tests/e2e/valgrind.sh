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
vg="valgrind -q --leak-check=full --errors-for-leak-kinds=definite,possible --error-exitcode=9"
expect valgrind_dumps 0 "$B:info: simulation stopped by --stop-time @100ns" "" -- $vg "$B" --stop-time=100ns --vcd=/dev/null --fst=o.fst
expect valgrind_failed_run 1 "$B:error: cannot find in top entity generic 'foo'
$B:error: error during elaboration" "" -- $vg "$B" -gfoo=1 --stop-time=10ns
finish
