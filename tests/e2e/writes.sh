#!/usr/bin/env bash
# How the run's writes meet standard output's edges: a plug-in's handler that interrupts them, a
# reader that lags, a plug-in's text without a line end before the run's, a stdout the plug-in
# closed. Each case checks the status, every line printed and standard error.
# writes.sh BUILD
. "$(dirname "$0")/lib/check.sh"
B="$(realpath "$1")/test_spi_link1"
W="$(realpath "$1")/tests/vpi/vpi_writes.so"
cd "$work"
loader_only() { [ -z "$(grep -Ev '^(loading VPI module|VPI module loaded)' "$1")" ]; }
# runs NAME: a directory of its own for one run, entered.
runs() { mkdir -p "$work/$1" && cd "$work/$1"; }

# --- A handler without SA_RESTART, a reader that takes nothing for a second ---
# Each line of the routine arrives: an interrupted write is taken up again, a full pipe waited
# for. One line every 5 ns for 300 us: 60,000 lines, the stop line after them.
{ seq -f 'line %.0f' 1 60000; echo "$B:info: simulation stopped by --stop-time @300us"; } >"$work/want_eintr"
while IFS='|' read -r name args; do
  runs "eintr_$name"
  rc=0; timeout -s KILL $(t 60) "$B" --vpi="$W" +writes=eintr $args --stop-time=300us 2>err | (sleep 1; cat >out)
  rc=${PIPESTATUS[0]}
  [ "$rc" = 0 ] && cmp -s "$work/want_eintr" out && loader_only err
  check "writes_eintr_slow_reader_$name" $?
done <<'EOF'
vpi_printf|+via=vpi
vpi_mcd_printf|+via=mcd
vpi_printf_own_buffer|+via=vpi +ownbuf
EOF

# The same on a terminal whose reader lags: stdout by lines, each line a write of its own.
if command -v script >/dev/null; then
  runs eintr_terminal
  rc=0; timeout -s KILL $(t 60) script -qec "'$B' --vpi='$W' +writes=eintr --stop-time=300us 2>err" /dev/null |
    (sleep 1; tr -d '\r' >out)
  rc=${PIPESTATUS[0]}
  [ "$rc" = 0 ] && cmp -s "$work/want_eintr" out && loader_only err
  check writes_eintr_slow_terminal $?
fi

# --- The run's lines after a plug-in's text without a line end: each starts a line ---
stop_at() { echo "$B:info: simulation stopped by --stop-time @$1"; }
for dest in file pipe; do
  runs "progress_$dest"
  rc=0
  if [ $dest = file ]; then timeout -s KILL $(t 20) "$B" --vpi="$W" +writes=progress --stop-time=10ns >out 2>err || rc=$?
  else timeout -s KILL $(t 20) "$B" --vpi="$W" +writes=progress --stop-time=10ns 2>err | cat >out; rc=${PIPESTATUS[0]}; fi
  [ "$rc" = 0 ] && [ "$(<out)" = "progress 50%
$(stop_at 10ns)" ] && loader_only err
  check "writes_plugin_text_then_stop_line_$dest" $?
done

# --- A stdout the plug-in closed: vpi_printf and vpi_mcd_printf go on to standard output ---
for dest in file pipe; do
  runs "closed_$dest"
  rc=0
  if [ $dest = file ]; then timeout -s KILL $(t 20) "$B" --vpi="$W" +writes=closed --stop-time=10ns >out 2>err || rc=$?
  else timeout -s KILL $(t 20) "$B" --vpi="$W" +writes=closed --stop-time=10ns 2>err | cat >out; rc=${PIPESTATUS[0]}; fi
  [ "$rc" = 0 ] && [ "$(<out)" = "after the close 5
after the close 5
after the close 10
after the close 10
$(stop_at 10ns)" ] && loader_only err
  check "writes_stdout_closed_plugin_prints_$dest" $?
done

finish
