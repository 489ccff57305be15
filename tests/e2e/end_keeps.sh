#!/usr/bin/env bash
# What an end at once leaves of the dumps of a co-simulation hung in a routine (at 12 ns): each
# VCD, plain or gzip'ed, and each zwf dump, to a file, a FIFO or standard output, holds every
# complete time step, as a clean run's up to its first step at 12 ns or later (a VCD byte for
# byte), and reads whole; the FST and the PSL report, which cannot be ended so, are removed and
# named (the report is written whole once the simulation is over). A child a plug-in starts holds none of the run's
# outputs, and a FIFO's reader sees the dump's end when the run's is. A dump on a longer file
# opened 1<>FILE ends the file, a VCD into a FIFO given up at elaboration holds its header, and an
# FST that memory cannot take says so.
. "$(dirname "$0")/lib/check.sh"
B="$(realpath "$1")/test_spi_link1"
P="$(realpath "$1")/tests/vpi/vpi_keeps.so"
LIB="$(dirname "$(realpath "$0")")/lib"
cd "$work"
ulimit -c 0

has() { [ -s "$1" ]; }
# end_hung HOW: once the run's routine hangs (its pid in the file hung), ends it as HOW says:
# two SIGTERMs (the second only if the first did not end it), a SIGQUIT; exit0 leaves it to the
# plug-in's thread.
end_hung() {
  [ "$1" != exit0 ] || return 0
  until_true $(t 20) has hung
  local pid=$(<hung)
  case $1 in
    term2) kill -TERM $pid; until_true 2 ended $pid || kill -TERM $pid ;;
    quit) kill -QUIT $pid ;;
  esac
}

# The clean runs the kept dumps are compared with.
timeout -s KILL $(t 60) "$B" --vpi="$P" --stop-time=20ns --vcd=c.vcd --vcd-nodate >/dev/null 2>&1
timeout -s KILL $(t 60) "$B" --stop-time=20ns --wave=c.zwf >/dev/null 2>&1

# prefix_ok KEPT: KEPT is c.vcd up to the start of its first time line at 12 ns or later, and the
# independent reader takes it.
prefix_ok() {
  py - "$LIB" "$1" <<'EOF'
import sys
sys.path.insert(0, sys.argv[1])
import vcd_values
clean = open("c.vcd", "rb").read()
kept = open(sys.argv[2], "rb").read()
lines = clean.split(b"\n")
cut, at = None, 0
for l in lines:
    if l.startswith(b"#") and int(l[1:]) >= 12000000:
        cut = at
        break
    at += len(l) + 1
vcd_values.parse(sys.argv[2])
sys.exit(0 if cut is not None and kept == clean[:cut] else 1)
EOF
}

# zwf_prefix_ok KEPT: KEPT reads whole, its directory right, with c.zwf's hierarchy, snapshot and
# every step before 12 ns, and no other.
zwf_prefix_ok() {
  py - "$LIB" "$1" <<'EOF'
import sys
sys.path.insert(0, sys.argv[1])
import zwf_read
kept, clean = zwf_read.Zwf(sys.argv[2]), zwf_read.Zwf("c.zwf")
zwf_read.check_sections(kept)
sys.exit(0 if kept.decls == clean.decls and kept.snapshot == clean.snapshot and
         kept.steps == [s for s in clean.steps if s[0] < 12000000] else 1)
EOF
}

F="$B:error: removed incomplete"
# Rows: name|how the hung run is ended|status|the end's line|what stderr says of the outputs.
# The end's line goes where the run's diagnostics go: out and err are read together.
while IFS='|' read -r name how want_rc want_line want_removed; do
  for dest in files gz fifo stdout stdfile stdappend zwf_stdout zwf_stdfile; do
    rm -f o.* hung got.* f sp out err
    case $dest in
      files) outs=(--vcd=o.vcd --vcd-nodate --wave=o.zwf --fst=o.fst --psl-report=r.json) ;;
      gz) outs=(--vcdgz=o.vcd.gz --vcd-nodate) ;;
      fifo) mkfifo f; outs=(--vcd=f --vcd-nodate); (exec cat f >got.vcd) & reader=$! ;;
      stdout) mkfifo sp; outs=(--vcd=- --vcd-nodate); (exec cat sp >got.vcd) & reader=$! ;;
      std*) outs=(--vcd=- --vcd-nodate); echo "old text" >got.vcd ;;
      zwf_stdout) mkfifo sp; outs=(--wave=-); (exec cat sp >got.zwf) & reader=$! ;;
      zwf_stdfile) outs=(--wave=-) ;;
    esac
    hang=+hang; [ "$how" = exit0 ] && hang=+hang=exit0
    if [ $dest = stdout ] || [ $dest = zwf_stdout ]; then
      timeout -s KILL $(t 60) env --default-signal=QUIT "$B" --vpi="$P" $hang --stop-time=20ns "${outs[@]}" >sp 2>err &
    elif [ $dest = zwf_stdfile ]; then
      timeout -s KILL $(t 60) env --default-signal=QUIT "$B" --vpi="$P" $hang --stop-time=20ns "${outs[@]}" >got.zwf 2>err &
    elif [ $dest = stdfile ]; then
      timeout -s KILL $(t 60) env --default-signal=QUIT "$B" --vpi="$P" $hang --stop-time=20ns "${outs[@]}" >got.vcd 2>err &
    elif [ $dest = stdappend ]; then
      timeout -s KILL $(t 60) env --default-signal=QUIT "$B" --vpi="$P" $hang --stop-time=20ns "${outs[@]}" >>got.vcd 2>err &
    else
      timeout -s KILL $(t 60) env --default-signal=QUIT "$B" --vpi="$P" $hang --stop-time=20ns "${outs[@]}" >out 2>err &
    fi
    runner=$!
    end_hung "$how"
    rc=0; wait $runner || rc=$?
    # A thread's exit(0) fails the run only where an output was removed.
    rc_want=$want_rc
    [ "$want_rc" != 1/0 ] || { [ $dest = files ] && rc_want=1 || rc_want=0; }
    [ $dest = fifo ] || [ ${dest#zwf_} = stdout ] && wait $reader
    want_err=$(printf '%s' "$want_removed" | sed "s|^F |$F |; s|\\\\nF |\\n$F |g")
    [ $dest = files ] || want_err=""
    got_err=$(grep -v '^loading VPI module\|^VPI module loaded' err | grep -v -x -F "$B:info: $want_line")
    ok=0
    [ "$rc" = "$rc_want" ] && cat out err 2>/dev/null | grep -qx -F "$B:info: $want_line" &&
      [ "$got_err" = "$(printf '%b' "$want_err")" ] || ok=1
    case $dest in
      files) prefix_ok o.vcd && zwf_prefix_ok o.zwf && [ ! -e o.fst ] && [ ! -e o.fst.hier ] && [ ! -e r.json ] || ok=1 ;;
      gz) gzip -t o.vcd.gz && gzip -dc o.vcd.gz >got.vcd && prefix_ok got.vcd || ok=1 ;;
      # What standard output's file held before the dump stays before it.
      stdappend) [ "$(head -1 got.vcd)" = "old text" ] && tail -n +2 got.vcd >kept.vcd && prefix_ok kept.vcd || ok=1 ;;
      zwf_*) zwf_prefix_ok got.zwf || ok=1 ;;
      *) prefix_ok got.vcd || ok=1 ;;
    esac
    check "hung_${name}_$dest" $ok
  done
done <<'EOF'
term_twice|term2|143|simulation ended at once by SIGTERM|F o.fst\nF o.fst.hier\nF r.json
quit|quit|131|simulation ended at once by SIGQUIT|F o.fst\nF o.fst.hier\nF r.json
thread_exit|exit0|1/0|simulation ended by exit(0) in another thread|F o.fst\nF o.fst.hier\nF r.json
EOF

# An end at once while the end-of-simulation routine hangs, the simulation over: its counts are
# final, and the PSL report is written whole, as a clean run's, and named nowhere.
timeout -s KILL $(t 60) "$B" --stop-time=20ns --psl-report=c.json >/dev/null 2>&1
while IFS='|' read -r how want_rc; do
  rm -f r.json hung out err
  hang=+hang=end; [ "$how" = exit0 ] && hang=+hang=end_exit0
  timeout -s KILL $(t 60) env --default-signal=QUIT "$B" --vpi="$P" $hang --stop-time=20ns --psl-report=r.json >out 2>err &
  runner=$!
  end_hung "$how"
  rc=0; wait $runner || rc=$?
  [ "$rc" = "$want_rc" ] && cmp -s r.json c.json && ! grep -q 'r\.json' out err
  check "end_routine_hung_${how}_psl_whole" $?
done <<'EOF'
term2|143
quit|131
exit0|0
EOF

# A plug-in's child that outlives the run holds none of its outputs, and the reader of a VCD
# into a FIFO or on standard output sees its end when the run's is, the child alive. Both VCDs
# read whole to the run's last step.
spawned() {
  local ok=0 child held
  until_true $(t 5) ended $reader || ok=1
  child=$(cat child.pid 2>/dev/null)
  held=$(ls -l /proc/${child:-0}/fd 2>/dev/null | grep -E " -> $work/(o\.|r\.json|t\.txt|f\$|sp\$)")
  [ -n "$child" ] && [ -d /proc/$child ] && [ -z "$held" ] || ok=1
  [ -z "$child" ] || kill -KILL $child 2>/dev/null
  return $ok
}
rm -f o.* f child.pid got.vcd
mkfifo f; (exec cat f >got.vcd) & reader=$!
timeout -s KILL $(t 60) "$B" --vpi="$P" +spawn --stop-time=20ns --vcd=f --vcd-nodate --wave=o.zwf --fst=o.fst \
  --psl-report=r.json --vpi-trace=t.txt >out 2>&1
spawned; check child_holds_no_output $?
rm -f child.pid sp; mv got.vcd spawn.vcd
mkfifo sp; (exec cat sp >got.vcd) & reader=$!
timeout -s KILL $(t 60) "$B" --vpi="$P" +spawn --stop-time=20ns --vcd=- --vcd-nodate >sp 2>err
spawned && cmp -s got.vcd spawn.vcd && py "$LIB/vcd_values.py" got.vcd times | tail -1 | grep -qx 20000000
check child_holds_no_stdout_dump $?

# A dump on standard output opened 1<>FILE over a longer file ends the file where it ends.
head -c 100000 /dev/zero | tr '\0' x >g
timeout -s KILL $(t 60) "$B" --stop-time=20ns --vcd=- --vcd-nodate 1<>g 2>/dev/null
cmp -s g c.vcd; check stdout_file_vcd_ends_there $?
head -c 100000 /dev/zero | tr '\0' x >g
timeout -s KILL $(t 60) "$B" --stop-time=20ns --wave=- 1<>g 2>/dev/null
cmp -s g c.zwf; check stdout_file_zwf_ends_there $?

# A VCD into a FIFO given up at elaboration: its reader gets the whole header, as on standard
# output.
rm -f f got.vcd; mkfifo f; (exec cat f >got.vcd) & reader=$!
timeout -s KILL $(t 60) "$B" --stop-time=20ns --vcd=f --vcd-nodate -gfoo=1 >/dev/null 2>&1
wait $reader
[ "$(head -1 got.vcd)" = '$version' ] && [ "$(tail -1 got.vcd)" = '$enddefinitions $end' ]
check fifo_given_up_has_header $?

# An FST whose library's buffers do not fit the address space's limit says so (the checked
# build's sanitizer needs more than any such limit).
if [ $slow = 1 ]; then
  rm -f o.*
  rc=0; (ulimit -v 100000; exec timeout -s KILL $(t 60) "$B" --stop-time=20ns --fst=o.fst) >out 2>&1 || rc=$?
  [ $rc = 1 ] && [ "$(<out)" = "$B:error: fst: not enough memory to write o.fst" ] && ! ls o.* >/dev/null 2>&1
  check fst_out_of_memory_says_so $?
fi

finish
