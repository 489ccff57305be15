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

# A fault: the stack begins at the faulting instruction, not in the signal handler.
expect bt_fault_stack 1 "P:error: overflow detected
in process .bt_fault(behav).p
  from: work.bt_fault.div at bt_fault.cc:$(line bt_fault.cc @div)
  from: process work.bt_fault(behav).p at bt_fault.cc:$(line bt_fault.cc @proc-div)
$failed" "" -- "$T/fixture_bt_fault"

# The module has no help hook: the help does not mention its option.
if "$T/fixture_bt_check" --help 2>&1 | grep -q -- '--backtrace-addr'; then
  failures=$((failures + 1))
  echo "FAIL: bt_help_silent"
else
  passes=$((passes + 1))
fi

finish
