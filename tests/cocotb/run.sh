#!/usr/bin/env bash
# run.sh BUILD MODULE LIBRARY [VAR=VALUE...]: runs the cocotb test module tests/cocotb/MODULE.py
# against BUILD/test_spi_link1 through cocotb's VPI library for LIBRARY (ghdl, icarus), as a run
# without cocotb's makefiles does, with the variables given added. cocotb exits 0 whatever its
# tests did: the verdict is its results file, which must list exactly the module's test cases,
# the failing ones failed. cocotb ends the run itself, before --stop-time.
set -u
B=$(realpath "$1") module=$2 lib=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
vendor="$here/../../../shared/vendor"
if [ ! -d "$vendor" ]; then
  echo "SKIP: no ../shared/vendor beside the clone: cocotb's sources are not here"
  exit 77
fi
coco="$B/cocotb"
[ -d "$coco" ] || { echo "FAIL: cocotb is not built in $coco (the build's target cocotb)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Each module's test cases (a failing one marked !) and the testbench's report lines.
case $module in
  test_values) cases="reset_then_release signal_kinds hierarchy" reports="" ;;
  test_exchange) cases="first_exchange_edge_by_edge" reports="" ;;
  test_writes) cases="plain_write_holds_until_released force_din_then_release"
    # The forced byte's first bit differs from the reference: the testbench's own check says so.
    reports="test_spi_link1.vhd:189:7:@210ns:(assertion error): mosi faux" ;;
  test_triggers) cases="edges_phases_and_timers first_and_combine timeouts" reports="" ;;
  test_must_fail) cases="!dout_before_any_exchange busy_high_in_reset reset_released" reports="" ;;
  *) echo "FAIL: unknown module $module"; exit 1 ;;
esac

export PYTHONPATH="$here:$coco/cocotb-2.0.1/src:$coco/find_libpython-0.5.1/src"
config() { /usr/bin/python3 -m cocotb_tools.config "$@"; }
# For icarus, which takes its modules by name, the path comes without the library's .vpl.
vpi=$(config --lib-name-path vpi "$lib") && { [ -f "$vpi" ] || vpi="$vpi.vpl"; } && [ -f "$vpi" ] ||
  { echo "FAIL: no VPI library for $lib"; exit 1; }
rc=0
(cd "$work" && exec env COCOTB_TEST_MODULES="$module" COCOTB_TOPLEVEL=test_spi_link1 TOPLEVEL_LANG=vhdl \
  PYGPI_PYTHON_BIN="$(config --python-bin)" LIBPYTHON_LOC="$(config --libpython)" \
  COCOTB_RESULTS_FILE="$work/results.xml" "$@" "$B/test_spi_link1" --vpi="$vpi" --stop-time=1us) \
  >"$work/out" 2>"$work/err" </dev/null || rc=$?

failures=0
fail() { echo "FAIL: $module via $lib: $1"; failures=$((failures + 1)); }
[ "$rc" = 0 ] || fail "exit status $rc"
[ "$(<"$work/err")" = "loading VPI module '$vpi'
VPI module loaded!" ] || fail "standard error: $(head -c 2000 "$work/err")"
[ "$(grep '^test_spi_link1\.vhd:' "$work/out")" = "$reports" ] || fail "the testbench's reports: $(grep '^test_spi_link1\.vhd:' "$work/out")"
! grep -q 'simulation stopped by --stop-time' "$work/out" || fail "the run went on to --stop-time"
/usr/bin/python3 -S - "$work/results.xml" $cases <<'PY' || fail "results file"
import sys, xml.etree.ElementTree as ET
try:
    root = ET.parse(sys.argv[1]).getroot()
except (OSError, ET.ParseError) as e:
    sys.exit("no results: %s" % e)
want = {c.lstrip("!"): c.startswith("!") for c in sys.argv[2:]}
got = {t.get("name"): t.find("failure") is not None or t.find("error") is not None
       for t in root.iter("testcase")}
for name, failed in got.items():
    print("  %s %s" % (name, "failed" if failed else "passed"))
if got != want:
    sys.exit("expected %r" % {n: "failed" if f else "passed" for n, f in want.items()})
PY
if [ $failures != 0 ]; then
  grep -v '^ ' "$work/out" | tail -40
  exit 1
fi
echo "cocotb $module via $lib: results as expected"
