#!/usr/bin/env bash
# The README's plug-in, built and loaded by the README's own lines in a fresh shell that has no
# LD_LIBRARY_PATH, in a directory outside the clone: the plug-in sees every change of busy the
# testbench's reference waveform busy_ref holds.
. "$(dirname "$0")/lib/check.sh"
B="$(realpath "$1")"
root="$(realpath "$(dirname "$0")/../..")"
readme="$root/README.md"
dir="$work/elsewhere"
mkdir -p "$dir"
# The C block of the README is the plug-in; the shell block that builds it holds the two lines.
awk '/^```c$/ { p = 1; next } /^```$/ { p = 0 } p' "$readme" >"$dir/busy.c"
awk '/^```sh$/ { p = 1; b = ""; next } /^```$/ && p { p = 0; if (b ~ /cc -shared/) printf "%s", b } p { b = b $0 "\n" }' \
  "$readme" >"$work/lines.sh"
check readme_blocks_found $([ -s "$dir/busy.c" ] && [ "$(wc -l <"$work/lines.sh")" = 2 ]; echo $?)
# The lines name the executable of the clone's default build; the test runs the one it was given.
sed -i "s|\"\$ZELK/build/test_spi_link1\"|\"$B/test_spi_link1\"|" "$work/lines.sh"

stop='P:info: simulation stopped by --stop-time @700ns'
expect readme_plugin_builds_and_loads 0 "busy=0 at 0 ns
busy=1 at 205 ns
busy=0 at 365 ns
busy=1 at 425 ns
busy=0 at 585 ns
${stop/P/$B/test_spi_link1}" "loading VPI module './busy.so'
VPI module loaded!" -- env -u LD_LIBRARY_PATH ZELK="$root" bash -c "cd '$dir' && . '$work/lines.sh'"
finish
