# Helpers of the end-to-end tests: run a real executable and compare its exact stdout, stderr and
# exit status. "P" in an expected text stands for the program name as typed (argv[0]).
set -u
failures=0
addr_norm='s/\[[0-9A-F]{16}\]/[ADDR]/g'
# Call-stack lines, whose contents are tested on their own, for tests about other things.
bt_strip='/^  from: /d'
passes=0
# The readers need the standard library only. The interpreter is looked up once, the system's
# own first, for a launcher in PATH (a version manager's shim) costs a process tree per call, even
# to look it up; it starts without the site packages, whose start-up hooks cost more than most
# reads.
PY=/usr/bin/python3
[ -x "$PY" ] || PY=$(python3 -c 'import sys; print(sys.executable)')
py() { "$PY" -S "$@"; }
work=$(mktemp -d)
# A helper the script left blocked (a writer on a FIFO whose reader never came, once a run ended
# early) would hold the test runner's pipe open and hang the suite: at the exit every process
# below the script ends, the whole tree gathered first, as a killed parent's children move away.
descendants() {
  local c
  for c in $(pgrep -P "$1"); do
    [ "$c" != "$BASHPID" ] || continue  # the look-up's own subshell
    echo "$c"
    descendants "$c"
  done
}
trap 'disown -a; kill -KILL $(descendants $$) 2>/dev/null; rm -rf "$work"' EXIT
# Every run has a bound of its own that only a hang reaches (limit_runs raises it for a slower
# build): SIGTERM at the bound, SIGKILL 5 s later. A hang is said with the check that it fails,
# so that it is never taken for a wrong answer.
run_limit=60
hung="$work/.hung"
# limit_runs SECONDS: the bound of every later run, the net's too.
limit_runs() {
  run_limit=$1
  echo "$1" >"$work/.limit"
}
# bounded PROGRAM ARGS...: PROGRAM under the run's bound, in the script's own process group (a
# run that signals its group, or reads a terminal, sees what it would see without the bound);
# status 124 when it hung. Every signal that the bound catches reaches PROGRAM at its default.
bounded() {
  local rc=0 e
  # The shell's own line for a run a signal ended goes nowhere, as it does for a run without the
  # bound (it would land in the run's standard error here).
  { timeout --foreground -k 5 "$run_limit" "$@" 2>&$e {e}>&- || rc=$?; } {e}>&2 2>/dev/null
  exec {e}>&-
  [ $rc != 124 ] || echo "hung, ended after $run_limit s: $*" >>"$hung"
  return $rc
}
# watch PID: a run started in the background (whose PID the script needs) under the run's bound,
# as bounded puts one in the foreground; unwatch once it has been waited for.
watcher=
watch() {
  (
    read -rt "$run_limit" <>"$work/.watch" || :
    kill -0 "$1" 2>/dev/null || exit 0
    local argv=()
    mapfile -d '' -t argv <"/proc/$1/cmdline"
    echo "hung, ended after $run_limit s: ${argv[*]}" >>"$hung"
    kill -TERM "$1"
    read -rt 5 <>"$work/.watch" || :
    kill -KILL "$1"
  ) 2>/dev/null &
  watcher=$!
}
unwatch() {
  [ -n "$watcher" ] || return 0
  kill "$watcher" 2>/dev/null
  wait "$watcher" 2>/dev/null
  watcher=
}
mkfifo "$work/.watch"
# The net under every run that neither names (a pipeline's stage, a reader's child, a helper's):
# a program the script started, at any depth, is ended once it is older than the run's bound
# and a margin, its hang said. The script's own shells are left alone, as they wait for what
# they started; the look needs no program of its own, every two seconds.
hang_net() {
  local top=$1 hz up todo p k kids f s rest comm fields start argv
  local -A ended=()
  hz=$(getconf CLK_TCK)
  while kill -0 "$top" 2>/dev/null; do
    read -rt 2 <>"$work/.watch" || :
    [ ! -s "$work/.limit" ] || read -r run_limit <"$work/.limit"
    read -r up _ </proc/uptime || continue
    up=${up%.*}
    todo=("$top")
    while [ ${#todo[@]} != 0 ]; do
      p=${todo[0]}
      todo=("${todo[@]:1}")
      kids=
      # Each thread's children, on a line without its end.
      for f in /proc/$p/task/*/children; do k=; read -r k <"$f"; kids+=" $k"; done 2>/dev/null
      for k in $kids; do
        [ "$k" != "$BASHPID" ] || continue
        todo+=("$k")
        read -r s 2>/dev/null <"/proc/$k/stat" || continue
        comm=${s#*\(}
        comm=${comm%\)*}
        rest=${s##*\) }
        fields=($rest)
        start=$((fields[19] / hz))  # the 22nd field: the start, in ticks since the boot
        case $comm in bash | timeout) continue ;; esac
        [ "${fields[0]}" != Z ] || continue
        if [ -n "${ended[$k]:-}" ]; then
          [ $((up - ended[$k])) -lt 5 ] || kill -KILL "$k" 2>/dev/null
        elif [ $((up - start)) -gt $((run_limit + 10)) ]; then
          ended[$k]=$up
          argv=()
          mapfile -d '' -t argv 2>/dev/null <"/proc/$k/cmdline"
          [ ${#argv[@]} != 0 ] || argv=("$comm")
          echo "hung, ended after $((up - start)) s: ${argv[*]}" >>"$hung"
          kill -TERM "$k" 2>/dev/null
        fi
      done
    done
  done
}
hang_net $$ </dev/null >/dev/null 2>&1 &
disown $!
# waits_for_room PID FIFO: PID waits in a write into FIFO (1) or in poll's wait for room (7), and
# FIFO, whose reader is there, has none: a writer waits there for good unless the reader reads.
# The room is poll's own answer on a writer end of the script's own, the answer the run's wait
# gets.
waits_for_room() {
  local l
  read -r l 2>/dev/null <"/proc/$1/syscall" || return 1
  [[ $l == "1 "* || $l == "7 "* ]] || return 1
  "$PY" -S -c 'import os, select, sys
p = select.poll()
p.register(os.open(sys.argv[1], os.O_WRONLY | os.O_NONBLOCK), select.POLLOUT)
sys.exit(1 if p.poll(0) else 0)' "$2" 2>/dev/null
}
# fresh: a folder of its own for the next run, as the working folder, so that nothing a run left
# (a hung one's files) reaches a later one.
fresh() { cd "$(mktemp -d "$work/run.XXXXXX")"; }
# said_hung: the hangs recorded since the last check, said and cleared.
said_hung() {
  [ -s "$hung" ] || return 0
  sed 's/^/  /' "$hung"
  : >"$hung"
}
# The readers' folder, for read_back.
readers=$(cd "${BASH_SOURCE[0]%/*}" && pwd)

# The helpers below run no program of their own where the shell does the work ("$(<FILE)" reads
# in a fork, without an exec): on a loaded machine each program started costs tens of
# milliseconds, more than most of the runs they check.

# with_prog VAR TEXT PROGRAM: TEXT in VAR, each "P:" at the start of a word read as "PROGRAM:",
# final newlines dropped.
with_prog() {
  local rest=$2 done="" pre
  while [[ $rest == *P:* ]]; do
    pre=${rest%%P:*}
    rest=${rest#*P:}
    if [[ -z $pre || ${pre: -1} != [[:alnum:]_] ]]; then done+="$pre$3:"; else done+="${pre}P:"; fi
  done
  done+=$rest
  while [[ $done == *$'\n' ]]; do done=${done%$'\n'}; done
  printf -v "$1" '%s' "$done"
}

# run_bounded PROGRAM ARGS...: a program under the run's bound; a shell function (a reader of the
# script's own) as it is.
run_bounded() {
  if declare -F "$1" >/dev/null; then "$@"; else bounded "$@"; fi
}

# expect NAME RC STDOUT STDERR -- PROGRAM ARGS...
# Instance addresses in stdout read [ADDR] when NORM="$addr_norm".
expect() {
  local name=$1 rc=$2 out=$3 err=$4
  shift 5
  local prog=$1
  local got_rc=0
  (cd "$work" && run_bounded "$@") >"$work/out.raw" 2>"$work/err" </dev/null || got_rc=$?
  # NORM: a sed script for what varies between runs (addresses), applied to stdout.
  local got_out got_err
  if [ -n "${NORM:-}" ]; then
    sed -E "$NORM" "$work/out.raw" >"$work/out"
    got_out=$(<"$work/out")
  else
    got_out=$(<"$work/out.raw")
    printf '%s' "$got_out" >"$work/out"
  fi
  got_err=$(<"$work/err")
  local want_out want_err
  with_prog want_out "$out" "$prog"
  with_prog want_err "$err" "$prog"
  local ok=1
  [ "$got_rc" = "$rc" ] || ok=0
  [ "$got_out" = "$want_out" ] || ok=0
  [ "$got_err" = "$want_err" ] || ok=0
  [ ! -s "$hung" ] || ok=0
  if [ $ok = 1 ]; then
    passes=$((passes + 1))
  else
    failures=$((failures + 1))
    echo "FAIL: $name (exit $got_rc, expected $rc)"
    said_hung
    diff <(printf '%s\n' "$want_out") "$work/out" | sed 's/^/  stdout: /' | head -8
    diff <(printf '%s\n' "$want_err") "$work/err" | sed 's/^/  stderr: /' | head -8
  fi
}

# expect_full NAME RC STDERR -- PROGRAM ARGS...: the same with standard output on a full disk,
# so that only standard error and the status can be compared.
expect_full() {
  local name=$1 rc=$2 err=$3
  shift 4
  local prog=$1 got_rc=0
  (cd "$work" && run_bounded "$@") >/dev/full 2>"$work/err" </dev/null || got_rc=$?
  local want_err got_err
  with_prog want_err "$err" "$prog"
  got_err=$(<"$work/err")
  if [ "$got_rc" = "$rc" ] && [ "$got_err" = "$want_err" ] && [ ! -s "$hung" ]; then
    passes=$((passes + 1))
  else
    failures=$((failures + 1))
    echo "FAIL: $name (exit $got_rc, expected $rc)"
    said_hung
    diff <(printf '%s\n' "$want_err") "$work/err" | sed 's/^/  stderr: /' | head -8
  fi
}

# nap SECONDS: a pause without a program (each one started costs more CPU than the pause it
# makes): a read that times out on a FIFO of the script's own, which nobody writes.
nap() {
  [ -p "$work/.nap" ] || mkfifo "$work/.nap" 2>/dev/null || { sleep "$1"; return 0; }
  read -rt "$1" <>"$work/.nap" || :
}

# slow: 5 in the checked build (the script's first argument, the build tree), whose runs take
# longer; t SECONDS scales a bound by it.
slow=1
[ -n "${1:-}" ] && grep -qs '^ZELK_SANITIZE:BOOL=ON' "$1/CMakeCache.txt" && slow=5
t() { echo $(($1 * slow)); }

# until_true SECONDS COMMAND...: waits for COMMAND to succeed, SECONDS (to a microsecond) of the
# clock at most, however slowly a loaded machine runs the loop.
until_true() {
  local w=${1%%.*} f=${1#*.}
  [ "$f" != "$1" ] || f=""
  f=${f}000000
  local end=$((${EPOCHREALTIME/./} + ${w:-0} * 1000000 + 10#${f:0:6})); shift
  until "$@"; do
    [ ${EPOCHREALTIME/./} -lt $end ] || return 1
    nap 0.01
  done
}

# ended PID: the process has ended (a zombie, or reaped by the shell already).
ended() {
  local s
  read -r s 2>/dev/null <"/proc/$1/stat" || return 0
  s=${s##*\) }
  [ "${s:0:1}" = Z ]
}

# read_back FILE...: each VCD file (*.vcd), zwf file (*.zwf) and PSL report (*.json) among FILE
# read back by its reader, all in one interpreter; status 1 and the names of the files it found
# broken on standard output when one is.
read_back() {
  py - "$readers" "$@" 2>/dev/null <<'EOF'
import json, sys
sys.path.insert(0, sys.argv[1])
import vcd_values, zwf_read
broken = []
for f in sys.argv[2:]:
    try:
        if f.endswith(".vcd"):
            vcd_values.parse(f)
        elif f.endswith(".zwf"):
            zwf_read.check_sections(zwf_read.Zwf(f, keep_values=False))
        else:
            json.load(open(f))
    except (SystemExit, Exception):
        broken.append(f)
print("\n".join(broken))
sys.exit(1 if broken else 0)
EOF
}

# check NAME STATUS: one more check, passed when STATUS is 0 and no run hung since the last one.
check() {
  if [ "$2" = 0 ] && [ ! -s "$hung" ]; then
    passes=$((passes + 1))
  else
    failures=$((failures + 1))
    echo "FAIL: $1"
    said_hung
  fi
}
# same NAME FILE TEXT: one more check, passed when FILE holds exactly TEXT.
same() { [ "$(<"$2")" = "$3" ]; check "$1" $?; }

finish() {
  # A hang whose check passed all the same (a run whose end the check does not read).
  if [ -s "$hung" ]; then
    failures=$((failures + 1))
    echo "FAIL: a run hung"
    said_hung
  fi
  echo "$passes passed, $failures failed"
  [ "$failures" = 0 ]
}
