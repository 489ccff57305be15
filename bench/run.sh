#!/usr/bin/env bash
# Benchmarks of the simulation executable (make bench). Not a test: it prints figures.
#  - wall clock: simulated clock periods per second over 10 ms of simulated time, best of 5,
#    plain and with each waveform writer;
#  - instructions per clock period in steady state: callgrind of 1 ms and 2 ms, the difference
#    divided by the 100,000 periods between them (repeatable where perf cannot count);
#  - FST memory: the largest resident size of a 10 ms and a 200 ms run (/usr/bin/time -v);
#  - a watching VPI client (every net and port under cbValueChange), built at -O2 and at -O0;
#  - a chatty VPI client: 20,000 vpi_printf lines in 2 ms, wall clock and writes (strace);
#  - a VCD into a pipe and into a file: the CPU time of each, and their system calls (strace);
#  - scaling: instructions per event of N independent clocked processes, N = 1 to 1000;
#  - readline: one line of 400,000 and one of 4,000,000 characters read from standard input;
#  - reports: a note at every clock edge, alone and with its call stack (--backtrace-severity),
#    with call stacks of 2 to 8 frames;
#  - reloads: a library loaded, reported through and unloaded at every edge, the largest resident
#    size after 2, 50 and 200 cycles (/usr/bin/time -v).
set -euo pipefail
build=$(realpath "${1:-build}")
exe="$build/test_spi_link1"
runs=${BENCH_RUNS:-5}
fst=$(mktemp --suffix=.fst)  # the FST library refuses a special file such as /dev/null
trap 'rm -f "$fst"' EXIT

seconds() {  # best wall-clock time of $runs runs of the command, in seconds
  local best=""
  for _ in $(seq "$runs"); do
    local t0 t1
    t0=$(date +%s%N)
    "$@" >/dev/null <"${seconds_stdin:-/dev/null}"
    t1=$(date +%s%N)
    local d=$((t1 - t0))
    if [ -z "$best" ] || [ "$d" -lt "$best" ]; then best=$d; fi
  done
  awk -v ns="$best" 'BEGIN { printf "%.3f", ns / 1e9 }'
}

instructions() {  # instructions executed by the command, counted by callgrind
  local out
  out=$(mktemp)
  valgrind --tool=callgrind --callgrind-out-file="$out" "$@" >/dev/null 2>"$out.log"
  awk '/^summary:/ { print $2 }' "$out"
  rm -f "$out" "$out.log"
}

seconds_in() {  # seconds_in FILE COMMAND...: the same with FILE as the standard input
  local file=$1
  shift
  seconds_stdin=$file seconds "$@"
}

instructions_in() {  # instructions_in FILE COMMAND...: the same with FILE as the standard input
  local file=$1 out
  shift
  out=$(mktemp)
  valgrind --tool=callgrind --callgrind-out-file="$out" "$@" <"$file" >/dev/null 2>"$out.log"
  awk '/^summary:/ { print $2 }' "$out"
  rm -f "$out" "$out.log"
}

echo "machine: $(nproc) cores, $(awk '/model name/ { $1=$2=$3=""; print; exit }' /proc/cpuinfo | sed 's/^ *//')"
echo
echo "== test_spi_link1, 10 ms of simulated time (1,000,000 clock periods), best of $runs"
plain=$(seconds "$exe" --stop-time=10ms)
echo "plain:            ${plain} s, $(awk -v s="$plain" 'BEGIN { printf "%.0f", 1e6 / s }') periods/s"
for writer in "--vcd=/dev/null" "--wave=/dev/null"; do
  if "$exe" "$writer" --stop-time=1ns >/dev/null 2>&1; then
    t=$(seconds "$exe" --stop-time=10ms "$writer")
    echo "$writer: ${t} s, $(awk -v s="$t" 'BEGIN { printf "%.0f", 1e6 / s }') periods/s, ratio $(awk -v a="$t" -v b="$plain" 'BEGIN { printf "%.2f", a / b }')"
  fi
done

echo
echo "== instructions per clock period (callgrind, 2 ms minus 1 ms, 100,000 periods)"
i1=$(instructions "$exe" --stop-time=1ms)
i2=$(instructions "$exe" --stop-time=2ms)
plain_ipp=$(( (i2 - i1) / 100000 ))
echo "plain:            $plain_ipp instructions/period"
if "$exe" --vcd=/dev/null --stop-time=1ns >/dev/null 2>&1; then
  v1=$(instructions "$exe" --stop-time=1ms --vcd=/dev/null)
  v2=$(instructions "$exe" --stop-time=2ms --vcd=/dev/null)
  echo "--vcd=/dev/null:  $(( (v2 - v1) / 100000 )) instructions/period, $(( (v2 - v1) / 100000 - plain_ipp )) added"
fi
if "$exe" --fst="$fst" --stop-time=1ns >/dev/null 2>&1; then
  f1=$(instructions "$exe" --stop-time=1ms --fst="$fst")
  f2=$(instructions "$exe" --stop-time=2ms --fst="$fst")
  echo "--fst=FILE:       $(( (f2 - f1) / 100000 )) instructions/period, $(( (f2 - f1) / 100000 - plain_ipp )) added"
  echo
  echo "== FST memory (largest resident size)"
  for t in 10ms 200ms; do
    /usr/bin/time -v "$exe" --stop-time=$t --fst="$fst" >/dev/null 2>"$fst.time"
    echo "--stop-time=$t: $(awk '/Maximum resident/ { printf "%.1f", $NF / 1024 }' "$fst.time") MiB"
  done
  rm -f "$fst.time"
fi

echo
echo "== VPI clients (callgrind, instructions per clock period, 2 ms minus 1 ms as above)"
w="$build/bench/vpi_watch.so"
if [ -e "$w" ]; then
  a=$(instructions "$exe" --stop-time=1ms --vpi="$w" +watch=all)
  b=$(instructions "$exe" --stop-time=2ms --vpi="$w" +watch=all)
  echo "cbValueChange on each of the 24 nets and ports: $(( (b - a) / 100000 )) instructions/period, $(( (b - a) / 100000 - plain_ipp )) added"
  w0="$build/bench/vpi_watch_O0.so"
  if [ -e "$w0" ]; then
    a=$(instructions "$exe" --stop-time=1ms --vpi="$w0" +watch=all)
    b=$(instructions "$exe" --stop-time=2ms --vpi="$w0" +watch=all)
    echo "the same, the plug-in built at -O0: $(( (b - a) / 100000 )) instructions/period, $(( (b - a) / 100000 - plain_ipp )) added"
  fi
  q="$build/bench/bench_quiet"
  # The clock of bench_quiet has a period of 10 ns: 10,000 periods between 100 us and 200 us.
  for mode in clk all; do
    a=$(instructions "$q" --stop-time=100us --vpi="$w" +watch=$mode)
    b=$(instructions "$q" --stop-time=200us --vpi="$w" +watch=$mode)
    eval "quiet_$mode=$(( (b - a) / 10000 ))"
  done
  echo "bench_quiet, watching the clock: $quiet_clk instructions/period; the clock and 1,000 quiet signals: $quiet_all"
fi
d="$build/bench/vpi_delays.so"
if [ -e "$d" ]; then
  # N cbAfterDelay registered at the start at 1,000 distinct times, a 1 us run.
  for n in 10000 20000 40000; do
    eval "delays_$n=$(instructions "$exe" --stop-time=1us --vpi="$d" +delays=$n)"
  done
  echo "cbAfterDelay x 10,000: $delays_10000 instructions; x 20,000: $delays_20000; x 40,000: $delays_40000; 40,000 over 10,000: $(awk -v a="$delays_40000" -v b="$delays_10000" 'BEGIN { printf "%.2f", a / b }')"
fi

if [ -e "$w" ] && command -v strace >/dev/null; then
  # The watching client traced to a file over 100 us: the lines of the trace and the writes of
  # the whole run.
  trace=$(mktemp)
  strace -f -e trace=write -o "$trace.st" "$exe" --stop-time=100us --vpi="$w" +watch=all --vpi-trace="$trace" >/dev/null 2>&1
  echo "--vpi-trace=FILE of the watching client, 100 us: $(wc -l <"$trace") lines, $(grep -c 'write(' "$trace.st") writes in the run"
  rm -f "$trace" "$trace.st"
fi

c="$build/bench/vpi_chatty.so"
if [ -e "$c" ]; then
  # One vpi_printf line every 100 ns: 20,000 lines in a run of 2 ms, standard output a file.
  text=$(mktemp)
  best=""
  for _ in $(seq "$runs"); do
    t0=$(date +%s%N)
    "$exe" --stop-time=2ms --vpi="$c" >"$text" 2>/dev/null
    d=$(( $(date +%s%N) - t0 ))
    if [ -z "$best" ] || [ "$d" -lt "$best" ]; then best=$d; fi
  done
  line="vpi_printf x 20,000 (2 ms) to a file: $(awk -v ns="$best" 'BEGIN { printf "%.3f", ns / 1e9 }') s"
  if command -v strace >/dev/null; then
    strace -f -e trace=write -o "$text.st" "$exe" --stop-time=2ms --vpi="$c" >"$text" 2>/dev/null
    line="$line, $(grep -c 'write(1,' "$text.st") writes to standard output"
  fi
  echo "$line"
  rm -f "$text" "$text.st"
fi

echo
echo "== a VCD into a pipe and into a file: the simulator's CPU time, median of $runs, and its system calls"
# 10 ms of simulated time; the pipe's reader is cat, whose own time is not counted.
cpu() {  # cpu COMMAND...: the median user + system seconds of the command, its output as it redirects
  local t
  t=$(mktemp)
  for _ in $(seq "$runs"); do
    /usr/bin/time -o "$t" -a -f '%U %S' "$@" >/dev/null 2>&1
  done
  awk '{ print $1 + $2 }' "$t" | sort -n | awk '{ v[NR] = $1 } END { printf "%.3f", v[int((NR + 1) / 2)] }'
  rm -f "$t"
}
vcd=$(mktemp --suffix=.vcd)
to_pipe=$(cpu sh -c "exec \"\$0\" --vcd=- --stop-time=10ms 2>/dev/null | cat >/dev/null" "$exe")
to_file=$(cpu "$exe" --vcd="$vcd" --stop-time=10ms)
echo "--vcd=- | cat: ${to_pipe} s; --vcd=FILE: ${to_file} s; ratio $(awk -v a="$to_pipe" -v b="$to_file" 'BEGIN { printf "%.2f", a / b }')"
if command -v strace >/dev/null; then
  for dest in pipe file; do
    if [ $dest = pipe ]; then strace -f -c -o "$vcd.st" "$exe" --vcd=- --stop-time=2ms 2>/dev/null | cat >/dev/null
    else strace -f -c -o "$vcd.st" "$exe" --vcd="$vcd" --stop-time=2ms >/dev/null; fi
    echo "2 ms into a $dest: $(awk '$NF ~ /^(write|poll|ioctl|rt_sigprocmask|newfstatat)$/ { printf "%s %s, ", $4, $NF }' "$vcd.st" | sed 's/, $//')"
  done
fi
rm -f "$vcd" "$vcd.st"

echo
echo "== scaling: N independent clocked processes, instructions per event"
for n in 1 10 100 1000; do
  s="$build/bench/bench_scale_$n"
  [ -x "$s" ] || continue
  # Each process toggles its clock every 5 ns and a sensitized process follows it: between
  # 1 us and 2 us every clock has 200 events.
  a=$(instructions "$s" --stop-time=1us)
  b=$(instructions "$s" --stop-time=2us)
  echo "N=$n: $(( (b - a) / (200 * n) )) instructions/event"
done

echo
echo "== std.textio.readline of one long line from the standard input, best of $runs"
r="$build/bench/bench_readline"
if [ -x "$r" ]; then
  lines=$(mktemp -d)
  for n in 400000 4000000; do
    head -c "$n" /dev/zero | tr '\0' 'a' >"$lines/$n"
    echo >>"$lines/$n"
    [ "$("$r" <"$lines/$n")" = "length $n" ] || { echo "readline: wrong length for $n"; exit 1; }
  done
  short=$(seconds_in "$lines/400000" "$r")
  long=$(seconds_in "$lines/4000000" "$r")
  echo "400,000 characters: ${short} s; 4,000,000 characters: ${long} s; ratio $(awk -v a="$long" -v b="$short" 'BEGIN { printf "%.1f", a / b }')"
  a=$(instructions_in "$lines/400000" "$r")
  b=$(instructions_in "$lines/4000000" "$r")
  echo "instructions per character (4,000,000 minus 400,000): $(( (b - a) / 3600000 ))"
  rm -rf "$lines"
fi

echo
echo "== reports: a note at every clock edge (every 5 ns), alone and with its call stack"
rep="$build/bench/bench_reports"
if [ -x "$rep" ]; then
  # 100 us: 20,000 reports.
  alone=$(seconds "$rep" --stop-time=100us)
  stacks=$(seconds "$rep" --stop-time=100us --backtrace-severity=note)
  echo "20,000 reports: ${alone} s; with call stacks: ${stacks} s; ratio $(awk -v a="$stacks" -v b="$alone" 'BEGIN { printf "%.2f", a / b }')"
  a=$(instructions "$rep" --stop-time=100us)
  b=$(instructions "$rep" --stop-time=200us)
  c=$(instructions "$rep" --stop-time=100us --backtrace-severity=note)
  d=$(instructions "$rep" --stop-time=200us --backtrace-severity=note)
  echo "instructions per report (200 us minus 100 us): $(( (b - a) / 20000 )); with call stacks: $(( (d - c) / 20000 )); ratio $(awk -v a="$((d - c))" -v b="$((b - a))" 'BEGIN { printf "%.2f", a / b }')"
  echo "instructions of the 100 us run: $a; with call stacks: $c"
  # The same site at every depth: the report alone costs the same, its call stack one more frame
  # each time.
  for depth in 2 3 4 5 6 7 8; do
    r="$build/bench/bench_reports_$depth"
    [ "$depth" = 2 ] && r=$rep
    [ -x "$r" ] || continue
    a=$(instructions "$r" --stop-time=100us)
    b=$(instructions "$r" --stop-time=200us)
    c=$(instructions "$r" --stop-time=100us --backtrace-severity=note)
    d=$(instructions "$r" --stop-time=200us --backtrace-severity=note)
    echo "$depth frames: $(( (b - a) / 20000 )) instructions per report alone, $(( (d - c) / 20000 )) with its call stack, ratio $(awk -v a="$((d - c))" -v b="$((b - a))" 'BEGIN { printf "%.2f", a / b }')"
  done
fi

echo
echo "== reloads: a library loaded, reported through and unloaded at every edge (every 5 ns)"
rl="$build/bench/bench_reload"
if [ -x "$rl" ]; then
  line=""
  for n in 2 50 200; do
    /usr/bin/time -v "$rl" --stop-time=$((n * 5))ns --backtrace-severity=note >/dev/null 2>"$fst.time"
    line="$line${line:+; }$n cycles: $(awk '/Maximum resident/ { printf "%.1f", $NF / 1024 }' "$fst.time") MiB"
  done
  rm -f "$fst.time"
  echo "largest resident size, $line"
fi
