#!/usr/bin/env bash
# The archives of the packages and the run time link with every toolchain a fixture or a host
# of the run time may use: a fixture linked by g++, by clang++ and by g++ without its linker
# plug-in runs as the one the build links, and no link prints a warning (g++'s own link checks
# the types of the calls between the archives).
# Arguments: the build's fixture, its source, the process entry object, then the archives and
# libraries of the link in order.
. "$(dirname "$0")/../e2e/lib/check.sh"
fixture=$1 src=$2 entry=$3
shift 3
libs=("$@")
inc="$(realpath "$(dirname "$0")/../../include")"
fx="$(realpath "$(dirname "$0")/../fixtures")"
# Each run's text names its program, which reads P in both; the call stacks follow each
# compiler's inlining and are tested on their own.
run() { "$1" 2>&1 | sed -e "s|$1|P|g" -e "$bt_strip"; return "${PIPESTATUS[0]}"; }
run "$fixture" >"$work/want"
want_rc=$?

toolchains=(
  "g++"
  "clang++"
  "g++ -fno-use-linker-plugin"
)
for tc in "${toolchains[@]}"; do
  read -r -a cxx <<<"$tc"
  exe="$work/fixture.$RANDOM"
  "${cxx[@]}" -std=c++20 -O2 -fno-optimize-sibling-calls -I"$inc" -I"$fx" "$src" "$entry" \
    -Wl,--start-group "${libs[@]}" -Wl,--end-group -o "$exe" >"$work/link" 2>&1
  check "link($tc)" $?
  same "link_quiet($tc)" "$work/link" ""
  got_rc=0
  run "$exe" >"$work/got" || got_rc=$?
  check "run($tc)" $([ "$got_rc" = "$want_rc" ] && cmp -s "$work/want" "$work/got"; echo $?)
done
finish
