#!/usr/bin/env bash
# Every command of the README's tour, in the README's order, in one fresh shell with no
# LD_LIBRARY_PATH, from a root that holds the clone's files and the build under test: each
# command succeeds and prints what the tour says it prints. The files the tour has the reader
# save (the plug-in, cocotb's test module) are its own blocks. Two stand-ins: `gtkwave`, a viewer
# window, lists the scopes GTKWave's own fst2vcd reads from the file; `cocotb-config` is the
# command of the vendored cocotb sources, built by the suite (without them the cocotb step is
# left out, and the test says so).
. "$(dirname "$0")/lib/check.sh"
B="$(realpath "$1")"
root="$(realpath "$(dirname "$0")/../..")"
readme="$root/README.md"
clone="$work/clone"
mkdir -p "$clone"
ln -s "$root/include" "$root/tests" "$clone/"
ln -s "$B" "$clone/build"

# The tour, from its heading to the next paragraph after it: the indented commands and the sh
# blocks in order, the c and python blocks as the files they are saved as.
awk -v dir="$work" '
  /^## A short tour/ { t = 1 }
  /^\*\*Where the rest is/ { t = 0 }
  !t { next }
  /^```/ { if (f) { f = ""; sh = 0; next }
           if ($0 == "```c") f = dir "/busy.c"; else if ($0 == "```python") f = dir "/test_busy.py"
           else if ($0 == "```sh") sh = 1
           if (!f && !sh) print "unknown block " $0 > "/dev/stderr"
           if (f) printf "" > f; if (sh) f = "-"; next }
  f == "-" { print > (dir "/tour.txt"); next }
  f { print > f; next }
  /^    / && (blank || ind) { sub(/^    /, ""); print > (dir "/tour.txt"); ind = 1; next }
  { ind = 0; blank = ($0 == "") }
' "$readme"
check tour_found $([ -s "$work/busy.c" ] && [ -s "$work/test_busy.py" ] && [ -s "$work/tour.txt" ]; echo $?)

vendor="$root/../shared/vendor"
coco="$B/cocotb"
if [ ! -d "$vendor" ] || [ ! -d "$coco" ]; then
  echo "SKIP: the tour's cocotb step: no ../shared/vendor beside the clone, or no cocotb built from it"
  # The cocotb step is the sh block that names COCOTB_TEST_MODULES, up to the results line.
  sed -i '/^export COCOTB_TEST_MODULES/,/results.xml.*passed/d' "$work/tour.txt"
  cocotb=0
else
  cocotb=1
fi

# The script: each command's output in files of its own, numbered in order. The reader's
# directory /tmp/busy is one of the test's, where the tour's two files are saved.
busy="$work/busy"
mkdir -p "$busy"
mv "$work/busy.c" "$work/test_busy.py" "$busy/"
n=0
{
  echo "cd '$clone' || exit 1"
  echo 'gtkwave() { fst2vcd "$1" | awk '"'"'/^\$scope/ { p = p $3 "." } /^\$upscope/ { sub(/[^.]*\.$/, "", p) } /^\$var/ { print p $5 }'"'"'; }'
  echo 'cocotb-config() { /usr/bin/python3 -m cocotb_tools.config "$@"; }'
  while IFS= read -r line; do
    n=$((n + 1))
    printf '%s\n' "$line" >"$work/cmd.$n"
    printf '{ %s\n} >"%s/out.%d" 2>"%s/err.%d" </dev/null; echo $? >"%s/rc.%d"\n' \
      "${line//\/tmp\/busy/$busy}" "$work" $n "$work" $n "$work" $n
  done <"$work/tour.txt"
} >"$work/tour.sh"
PYTHONPATH="$coco/cocotb-2.0.1/src:$coco/find_libpython-0.5.1/src" env -u LD_LIBRARY_PATH bash "$work/tour.sh"

# Each command ran and exited 0; then what the tour says of the ones it describes.
prog="$clone/build/test_spi_link1"
stop() { echo "$1:info: simulation stopped by --stop-time @$2"; }
for i in $(seq 1 $n); do
  cmd=$(<"$work/cmd.$i")
  [ "$(cat "$work/rc.$i" 2>/dev/null)" = 0 ]
  check "tour_$i: $cmd" $?
done
# find TEXT: the number of the command that holds TEXT.
find() { grep -l -F -- "$1" "$work"/cmd.* | head -1 | sed 's/.*\.//'; }
i=$(find 'stop-time=700ns --vcd'); j=$(find 'gtkwave spi.fst')
same tour_simulate "$work/out.$((i - 1))" "$(stop ./build/test_spi_link1 700ns)"
same tour_dumps "$work/out.$i" "$(stop ./build/test_spi_link1 700ns)"
# The FST file's tree: the testbench's signals at its top, the unit's ports under m.
grep -q -x busy "$work/out.$j" && grep -q -x m.busy "$work/out.$j" && grep -q -x 'm.din\[7:0\]' "$work/out.$j"
check tour_gtkwave_tree $?
i=$(find 'busy.so --stop-time')
same tour_plugin_out "$work/out.$i" "busy=0 at 0 ns
busy=1 at 205 ns
busy=0 at 365 ns
busy=1 at 425 ns
busy=0 at 585 ns
$(stop "$clone/build/test_spi_link1" 700ns)"
same tour_plugin_err "$work/err.$i" "loading VPI module './busy.so'
VPI module loaded!"
if [ $cocotb = 1 ]; then
  i=$(find 'lib-name-path vpi ghdl')
  same tour_cocotb_err "$work/err.$i" "loading VPI module '$coco/cocotb-2.0.1/src/cocotb/libs/libcocotbvpi_ghdl.so'
VPI module loaded!"
  same tour_cocotb_passed "$work/out.$((i + 1))" passed
  grep -q 'name="first_exchange"' "$busy/results.xml"; check tour_cocotb_results $?
  ! grep -q 'simulation stopped' "$work/out.$i"; check tour_cocotb_ends_the_run $?
  echo "The README's cocotb lines, as run:"
  sed -n "$(find 'export COCOTB_TEST_MODULES'),$((i + 1))p" "$work/tour.txt" | sed 's/^/  /'
fi
i=$(find 'fixture_sdf_vital')
grep -q -F '(report note): tpd_a_y = 3000000 6000000' "$work/out.$i"; check tour_sdf_generics $?
grep -q -F 'simulation stopped by --stop-time @20ns' "$work/out.$(find 'sdf-dump')"; check tour_sdf_dump $?
finish
