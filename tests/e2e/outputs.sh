#!/usr/bin/env bash
# One file, one writer: every pair of the run's outputs on one file (by the same name, through a
# hard link, as standard output's own file, or beside a dump on standard output) is an option
# error before anything is written; a dump named as standard output's own file is the dump on
# standard output; what the run writes apart is complete.
. "$(dirname "$0")/lib/check.sh"
B="$(realpath "$1")/test_spi_link1"
LIB="$(dirname "$(realpath "$0")")/lib"
SDF="$(dirname "$(realpath "$0")")/../data/sdf_self.sdf"
st=200ns
stop="P:info: simulation stopped by --stop-time @$st"
listing='found SDF file without version
celltype: and2
instance:
generic: tpd_a_y 7000 ? ? ? ? ? ? ? ? ? ? ?'

# The outputs in the order the check names them; --sdf-dump= reads its file (an SDF file), an
# input that no output may replace: the refusal says so, and comes before the listing.
outputs="--vcd --vcdgz --wave --fst --write-wave-opt --psl-report --vpi-trace --vhpi-trace --sdf-dump"
is_dump() { [ "$1" = --vcd ] || [ "$1" = --wave ]; }
is_trace() { [ "$1" = --vpi-trace ] || [ "$1" = --vhpi-trace ]; }
# same OPTION=NAME OPTION=NAME: the refusal of the two.
same() {
  if [[ $2 == --sdf-dump=* ]]; then echo "P:error: $1 names the input $2"; else echo "P:error: $1 and $2 name the same output"; fi
}

set -- $outputs
n=$#
for ((i = 1; i <= n; i++)); do
  for ((j = i + 1; j <= n; j++)); do
    a=${!i} b=${!j}
    pair="${a#--}_${b#--}"
    # --vcd= and --vcdgz= exclude each other already ("file already set").
    [ "$a $b" != "--vcd --vcdgz" ] || continue
    # --- the same name ---
    rm -rf "$work"/x "$work"/y "$work"/o.*
    [ "$b" != --sdf-dump ] || cp "$SDF" "$work/x"
    if is_trace "$a" && is_trace "$b"; then
      # The two traces share one stream on the file.
      expect "pair_${pair}_same_name" 0 "$stop" "" -- "$B" --stop-time=$st "$a=x" "$b=x"
      [ -f "$work/x" ]; check "pair_${pair}_same_name_written" $?
    else
      expect "pair_${pair}_same_name_bad" 1 "$(same "$a=x" "$b=x")" "" -- \
        "$B" --stop-time=$st "$a=x" "$b=x"
      if [ "$b" = --sdf-dump ]; then cmp -s "$work/x" "$SDF"; else ! [ -e "$work/x" ]; fi
      check "pair_${pair}_same_name_nothing_written" $?
    fi
    # --- a hard link: an existing file under two names, left as it was ---
    rm -rf "$work"/x "$work"/y
    cp "$SDF" "$work/x" && ln "$work/x" "$work/y"
    if is_trace "$a" && is_trace "$b"; then
      expect "pair_${pair}_hard_link" 0 "$stop" "" -- "$B" --stop-time=$st "$a=x" "$b=y"
    else
      expect "pair_${pair}_hard_link_bad" 1 "$(same "$a=x" "$b=y")" "" -- \
        "$B" --stop-time=$st "$a=x" "$b=y"
      cmp -s "$work/x" "$SDF"; check "pair_${pair}_hard_link_kept" $?
    fi
    # An SDF file read from standard output is no output: the two ways below leave it out.
    [ "$b" != --sdf-dump ] || continue
    # --- both /dev/stdout, standard output a file: the message alone, where the text goes ---
    msg="P:error: $a=/dev/stdout and $b=/dev/stdout name the same output"
    if is_trace "$a" && is_trace "$b"; then
      msg="P:error: $a=/dev/stdout and STD_OUTPUT name the same output"
    fi
    if is_dump "$a" || is_dump "$b" || [[ $msg == *STD_OUTPUT* ]]; then
      expect "pair_${pair}_dev_stdout_bad" 1 "" "$msg" -- "$B" --stop-time=$st "$a=/dev/stdout" "$b=/dev/stdout"
    else
      expect "pair_${pair}_dev_stdout_bad" 1 "$msg" "" -- "$B" --stop-time=$st "$a=/dev/stdout" "$b=/dev/stdout"
    fi
    # --- a dump on standard output (-), the other output /dev/stdout ---
    if is_dump "$a"; then
      x=- y=/dev/stdout
    elif is_dump "$b"; then
      x=/dev/stdout y=-
    else
      continue
    fi
    expect "pair_${pair}_dash_bad" 1 "" "P:error: $a=$x and $b=$y name the same output" -- \
      "$B" --stop-time=$st "$a=$x" "$b=$y"
  done
done

# --- One output as standard output's own file ---
# A dump is then the dump on standard output: the same bytes as in a file, the text on stderr.
ref() { (cd "$work" && "$B" --stop-time=$st "$@" >/dev/null 2>&1); }
ref --vcd=ref.vcd --vcd-nodate
ref --wave=ref.zwf
while IFS='|' read -r name opt file; do
  got=0
  (cd "$work" && rm -f o.out && : >o.out && eval "\"$B\" --stop-time=$st $opt >o.out 2>err") || got=$?
  [ "$got" = 0 ] && [ "$(<"$work/err")" = "${stop//P:/$B:}" ] && cmp -s "$work/o.out" "$work/$file"
  check "stdout_file_$name" $?
done <<'EOF'
vcd_dev_stdout|--vcd=/dev/stdout --vcd-nodate|ref.vcd
vcd_dev_fd_1|--vcd=/dev/fd/1 --vcd-nodate|ref.vcd
vcd_same_file|--vcd=o.out --vcd-nodate|ref.vcd
zwf_dev_stdout|--wave=/dev/stdout|ref.zwf
zwf_same_file|--wave=o.out|ref.zwf
EOF
(cd "$work" && "$B" --stop-time=$st --vcd=/dev/stdout --vcd-nodate 2>/dev/null | cat >p.vcd)
cmp -s "$work/p.vcd" "$work/ref.vcd"; check stdout_file_vcd_pipe $?
# A dump on standard output that cannot be written names it as the run's other texts do.
expect_full stdout_file_vcd_full 1 "$stop
P:error: cannot write STD_OUTPUT" -- "$B" --stop-time=$st --vcd=/dev/stdout
# Any other output cannot share standard output with the run's text: the refusal goes to
# standard error, where a reader of that output does not take it for the output.
for o in --vcdgz --fst --write-wave-opt --psl-report --vpi-trace --vhpi-trace; do
  expect "stdout_file_${o#--}_bad" 1 "" "P:error: $o=/dev/stdout and STD_OUTPUT name the same output" -- \
    "$B" --stop-time=$st "$o=/dev/stdout"
done
# The same file by its own name.
rm -f "$work/out.raw"
expect stdout_file_fst_same_file_bad 1 "" "P:error: --fst=out.raw and STD_OUTPUT name the same output" -- \
  "$B" --stop-time=$st --fst=out.raw

# --- What the run writes apart is complete, each file read back ---
for gz in vcd vcdgz; do
  rm -f "$work"/o.*
  cp "$SDF" "$work/o.sdf"
  expect "apart_all_$gz" 0 "${listing}
$stop" "" -- "$B" --stop-time=$st --$gz=o.$gz --wave=o.zwf --fst=o.fst --write-wave-opt=o.opt \
    --psl-report=o.json --vpi-trace=o.vpi --vhpi-trace=o.vhpi --sdf-dump=o.sdf
  (cd "$work" && if [ $gz = vcd ]; then py "$LIB/vcd_values.py" o.vcd times >/dev/null; else gzip -t o.vcdgz; fi &&
    py "$LIB/zwf_read.py" o.zwf sections >/dev/null && timeout 20 fst2vcd o.fst >/dev/null 2>&1 &&
    grep -qx '/test_spi_link1/clk' o.opt && py -c 'import json,sys; json.load(open(sys.argv[1]))' o.json &&
    [ -f o.vpi ] && [ -f o.vhpi ] && cmp -s o.sdf "$SDF")
  check "apart_all_${gz}_read_back" $?
done

# --- Outputs that meet where the names alone do not show it, each case checked absent or read
# back: the FST library's side files, standard error's own file, one directory by two mounts, a
# side name too long, standard output's file opened to append or not from its start ---
long=$(printf 'n%.0s' $(seq 247)).fst  # 251 bytes: legal, while NAME.hier has 256
# A dump on standard output that an elaboration error gives up: the file it took from its start
# is left as it was before the dump (cut back), a pipe gets a dump with no value.
elab_bad="P:error: cannot find in top entity generic 'foo'\\nP:error: error during elaboration"
mounts=0
unshare -rm true 2>/dev/null && mounts=1
# NAME|RC|SETUP|COMMAND (in $work, stdout to o.out and stderr to o.err unless it redirects
# them)|STDOUT|STDERR|CHECK after the run
while IFS='|' read -r name rc setup cmd want_out want_err after; do
  if [ "$name" = mount_two_paths_bad ] && [ $mounts = 0 ]; then
    echo "SKIP: $name (no mount namespace)"
    continue
  fi
  rm -rf "$work"/o.* "$work"/l.* "$work"/d1 "$work"/d2 "$work"/f "$work"/log "$work/$long"*
  (cd "$work" && eval "$setup")
  got=0
  (cd "$work" && eval "$cmd" >o.out 2>o.err </dev/null) || got=$?
  want_out=${want_out//P:/$B:} want_err=${want_err//P:/$B:} after=${after//P:/$B:}
  want_err=${want_err//\\n/$'\n'}
  [ "$got" = "$rc" ] && [ "$(<"$work/o.out")" = "$want_out" ] && [ "$(<"$work/o.err")" = "$want_err" ] &&
    (cd "$work" && eval "$after")
  check "meet_$name" $?
done <<EOF
fst_hier_vcd_bad|1||"\$B" --stop-time=$st --vcd=o.fst.hier --fst=o.fst|P:error: --vcd=o.fst.hier and --fst=o.fst name the same output||! [ -e o.fst ] && ! [ -e o.fst.hier ]
fst_pak_wave_bad|1||"\$B" --stop-time=$st --wave=o.fst.pak --fst=o.fst|P:error: --wave=o.fst.pak and --fst=o.fst name the same output||! [ -e o.fst ] && ! [ -e o.fst.pak ]
fst_hier_wave_opt_bad|1||"\$B" --stop-time=$st --write-wave-opt=o.fst.hier --fst=o.fst|P:error: --fst=o.fst and --write-wave-opt=o.fst.hier name the same output||! [ -e o.fst ] && ! [ -e o.fst.hier ]
fst_hier_through_link_bad|1|ln -s o.fst l.fst|"\$B" --stop-time=$st --fst=l.fst --psl-report=o.fst.hier|P:error: --fst=l.fst and --psl-report=o.fst.hier name the same output||! [ -e o.fst ] && ! [ -e o.fst.hier ]
stderr_file_vcd_bad|1||"\$B" --stop-time=$st --wave=- --vcd=log 2>log|||[ "\$(cat log)" = "P:error: --vcd=log and STD_ERROR name the same output" ]
stderr_dev_fd_2_bad|1||"\$B" --stop-time=$st --vcd=- --wave=/dev/fd/2||P:error: --wave=/dev/fd/2 and STD_ERROR name the same output|true
stderr_file_vcdgz_bad|1||"\$B" --stop-time=$st --wave=- --vcdgz=l.gz 2>l.gz|||[ "\$(cat l.gz)" = "P:error: --vcdgz=l.gz and STD_ERROR name the same output" ]
stderr_shares_stdout_dump_bad|1||"\$B" --stop-time=$st --vcd=- >log 2>&1|||[ "\$(cat log)" = "P:error: --vcd=- and STD_ERROR name the same output" ]
mount_two_paths_bad|1|mkdir d1 d2|unshare -rm sh -c 'mount --bind d1 d2 && exec "\$0" "\$@"' "\$B" --stop-time=$st --vcd=d1/x --wave=d2/x|P:error: --vcd=d1/x and --wave=d2/x name the same output||! [ -e d1/x ]
fst_side_name_too_long_bad|1|echo old >$long|"\$B" --stop-time=$st --fst=$long|P:error: fst: cannot open $long.hier||[ "\$(cat $long)" = old ] && ! [ -e $long.hier ]
stdout_file_read_write_vcd|0|for i in \$(seq 3000); do echo old text; done >f|"\$B" --stop-time=$st --vcd=f --vcd-nodate 1<>f 2>o.err||$stop|cmp -s f ref.vcd
stdout_file_read_write_zwf|0|for i in \$(seq 3000); do echo old text; done >f|"\$B" --stop-time=$st --wave=f 1<>f 2>o.err||$stop|cmp -s f ref.zwf
stdout_file_append_bad|1|echo old >f|"\$B" --stop-time=$st --vcd=f >>f 2>o.err||P:error: --vcd=f and STD_OUTPUT name the same output|[ "\$(cat f)" = old ]
stdout_file_written_before_bad|1|echo old >f|{ echo before; "\$B" --stop-time=$st --wave=f; } 1<>f 2>o.err||P:error: --wave=f and STD_OUTPUT name the same output|[ "\$(cat f)" = before ]
given_up_stdout_vcd_bad|1|echo old text >f|"\$B" --stop-time=$st --vcd=- -gfoo=1 1<>f||$elab_bad|[ -f f ] && ! [ -s f ]
given_up_stdout_zwf_bad|1|echo old text >f|"\$B" --stop-time=$st --wave=- -gfoo=1 1<>f||$elab_bad|[ -f f ] && ! [ -s f ]
given_up_stdout_name_bad|1||"\$B" --stop-time=$st --vcd=/dev/stdout -gfoo=1 >f||$elab_bad|[ -f f ] && ! [ -s f ]
given_up_stdout_file_bad|1|echo old >f|"\$B" --stop-time=$st --wave=f -gfoo=1 1<>f||$elab_bad|[ -f f ] && ! [ -s f ]
given_up_stdout_append_bad|1|echo old >f|"\$B" --stop-time=$st --vcd=- -gfoo=1 >>f||$elab_bad|[ "\$(cat f)" = old ]
given_up_stdout_pipe_bad|1|mkfifo o.p|cat o.p >f & "\$B" --stop-time=$st --vcd=- --vcd-nodate -gfoo=1 >o.p; r=\$?; wait; exit \$r||$elab_bad|[ "\$(head -1 f)" = '\$version' ] && [ "\$(tail -1 f)" = '\$enddefinitions \$end' ]
EOF

# --- Files the run could not complete are removed: the PSL report on a file-size limit of 0
# (it would be left empty), the VPI trace on one of 1 KiB (it would be left cut); the run's text
# goes through a pipe, which no limit stops ---
rm -f "$work"/o.*
out=$(cd "$work" && ulimit -f 0 && "$B" --stop-time=$st --psl-report=o.json 2>&1; echo "status $?")
[ "$out" = "${stop//P:/$B:}
$B:error: cannot write o.json
status 1" ] && ! [ -e "$work/o.json" ]
check removed_psl_report_bad $?
out=$(cd "$work" && ulimit -f 1 && "$B" --stop-time=450ns --vpi="$(dirname "$B")/tests/vpi/vpi_walk.so" \
  --vpi-trace=o.vpi 2>/dev/null; echo "status $?")
[ "${out##*$'\n'}" = "status 1" ] && [ "$(grep -c "$B:error: cannot write o.vpi" <<<"$out")" = 1 ] &&
  ! [ -e "$work/o.vpi" ]
check removed_vpi_trace_bad $?

# --- Of several trace files of one option only the last gets the trace: an earlier one is not
# created, and a file of that name keeps what it held ---
for o in --vpi-trace --vhpi-trace; do
  rm -f "$work"/o.*
  echo old >"$work/o.t1"
  expect "trace_last_only_${o#--}" 0 "$stop" "" -- "$B" --stop-time=$st "$o=o.t1" "$o=o.t2" "$o=o.t3"
  [ "$(<"$work/o.t1")" = old ] && ! [ -e "$work/o.t2" ] && [ -f "$work/o.t3" ]
  check "trace_last_only_${o#--}_files" $?
done

# --- The trace files are made once the options are checked ---
rm -f "$work/t.out"
(cd "$work" && "$B" --vpi-trace=t.out --help >/dev/null)
! [ -e "$work/t.out" ]; check trace_none_after_help $?
expect trace_open_after_options_bad 1 "P:error: unknown run option '--bogus', try --help" "" -- \
  "$B" --vpi-trace=/nonexistent/t.out --bogus

# --- A dump on standard output, diagnostics lost on standard error: the rule is that write errors
# on the diagnostics stream are ignored; the dump is complete and the run succeeds.
got=0
(cd "$work" && "$B" --stop-time=$st --vcd=- --vcd-nodate >e.vcd 2>/dev/full) || got=$?
[ "$got" = 0 ] && cmp -s "$work/e.vcd" "$work/ref.vcd"; check stderr_full_ignored $?

finish
