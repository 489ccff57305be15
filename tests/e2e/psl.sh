#!/usr/bin/env bash
# PSL report: the JSON text for the psl_directives fixture and for the design (no directives),
# the file named last, and report files that cannot be written.
. "$(dirname "$0")/lib/check.sh"
B="$(realpath "$1")"
F="$B/tests/fixture_psl_directives"

summary() {
  printf '],\n "summary" : {\n  "assert": %s,\n  "assert-failure": %s,\n  "assert-pass": %s,\n  "assume": %s,\n  "assume-failure": %s,\n  "assume-pass": %s,\n  "cover": %s,\n  "cover-failure": %s,\n  "cover-pass": %s}\n}' "$@"
}

# Compares a written report with the expected text, as one more check.
report_is() {
  local name=$1 file=$2 want=$3
  if [ -f "$work/$file" ] && [ "$(<"$work/$file")" = "$want" ]; then
    passes=$((passes + 1))
  else
    failures=$((failures + 1))
    echo "FAIL: $name"
    [ -f "$work/$file" ] && diff <(printf '%s\n' "$want") "$work/$file" | sed 's/^/  report: /' | head -12
  fi
}

expect psl_fixture_run 0 "" "" -- "$F" --psl-report=r.json
# Processes are not entered, endpoints are not reported; blocks and instantiated units are.
report_is psl_fixture_report r.json '{ "details" : [
 { "directive": "assertion",
   "name": ".top(behav).a1",
   "file": "psl.vhd",
   "line": 5,
   "finished-count": 0,
   "started-count": 2,
   "status": "passed"},
 { "directive": "cover",
   "name": ".top(behav).b1.c1",
   "file": "psl.vhd",
   "line": 11,
   "finished-count": 0,
   "started-count": 4,
   "status": "not covered"},
 { "directive": "assumption",
   "name": ".top(behav).m1",
   "file": "psl.vhd",
   "line": 13,
   "finished-count": 1,
   "started-count": 1,
   "status": "failed"},
 { "directive": "cover",
   "name": ".top(behav).u1@sub(rtl).c2",
   "file": "sub.vhd",
   "line": 8,
   "finished-count": 2,
   "started-count": 5,
   "status": "covered"},
 { "directive": "assertion",
   "name": ".top(behav).u1@sub(rtl).a3",
   "file": "sub.vhd",
   "line": 9,
   "finished-count": 3,
   "started-count": 7,
   "status": "failed"}'"$(summary 2 1 1 1 1 0 2 1 1)"

empty='{ "details" : [
'"$(summary 0 0 0 0 0 0 0 0 0)"
expect psl_design_run 0 "P:info: simulation stopped by --stop-time @20ns" "" -- \
  "$B/test_spi_link1" --psl-report=first.json --psl-report=d.json --stop-time=20ns
report_is psl_design_empty_report d.json "$empty"
if [ -e "$work/first.json" ]; then
  failures=$((failures + 1))
  echo "FAIL: psl_earlier_name_unused"
else
  passes=$((passes + 1))
fi
# The finish hooks run under --no-run too.
expect psl_no_run 0 "" "" -- "$B/test_spi_link1" --psl-report=n.json --no-run
report_is psl_no_run_report n.json "$empty"

# Names and file names are escaped as JSON wants: a JSON parser reads them back unchanged.
expect psl_escaped_run 0 "" "" -- "$B/tests/fixture_psl_names" --psl-report=esc.json
expect psl_escaped_names 0 '.\e"n\(behav).\c"1\\\
dir\x"y\t.vhd
covered 1' "" -- py -c '
import json, sys
d = json.load(open(sys.argv[1]))["details"][0]
print(d["name"]); print(d["file"].replace("\t", "\\t")); print(d["status"], d["finished-count"])
' "$work/esc.json"

# The report is made before the design runs, as the dumps are: a name it cannot take ends the
# run there.
expect psl_cannot_open_bad 1 "P:error: cannot open no/such/dir/r.json" "" -- "$B/test_spi_link1" --psl-report=no/such/dir/r.json --stop-time=20ns
# The file opens but cannot take the text.
expect psl_cannot_write_bad 1 "P:error: cannot write /dev/full" "" -- "$F" --psl-report=/dev/full
# An empty FILE is no option of this module: the kernel reports it as unknown.
expect psl_empty_name_bad 1 "P:error: unknown run option '--psl-report=', try --help" "" -- \
  "$B/test_spi_link1" --psl-report=

finish
