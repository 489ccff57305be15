#!/usr/bin/env bash
# Waveform files after failed and unusual runs: every file a writer opened is either complete
# (its independent reader accepts it) or absent, and every write failure fails the run.
. "$(dirname "$0")/lib/check.sh"
B="$(realpath "$1")/test_spi_link1"
T="$(realpath "$1")/tests"
LIB="$(dirname "$(realpath "$0")")/lib"

# The writers: file name, option, and the independent reader that accepts a complete file.
writers="vcd vcdgz zwf fst"
file_of() { case $1 in vcd) echo o.vcd ;; vcdgz) echo o.vcd.gz ;; zwf) echo o.zwf ;; fst) echo o.fst ;; esac; }
option_of() {
  case $1 in
    vcd) echo "--vcd=$2 --vcd-nodate" ;;
    vcdgz) echo "--vcdgz=$2 --vcd-nodate" ;;
    zwf) echo "--wave=$2" ;;
    fst) echo "--fst=$2" ;;
  esac
}
readable() {
  case $1 in
    vcd) py "$LIB/vcd_values.py" "$2" times >/dev/null 2>&1 ;;
    vcdgz) gzip -t "$2" 2>/dev/null && gzip -dc "$2" >"$work/z.vcd" && py "$LIB/vcd_values.py" "$work/z.vcd" times >/dev/null 2>&1 ;;
    zwf) py "$LIB/zwf_read.py" "$2" sections >/dev/null 2>&1 ;;
    fst) timeout 20 fst2vcd "$2" >/dev/null 2>&1 ;;
  esac
}
# Nothing of the writer is left: neither its file nor a library's side file (looked for by the
# shell: a program per look costs more than most runs here).
absent() {
  local f
  for f in "$1"*; do [ ! -e "$f" ] && [ ! -L "$f" ] || return 1; done
}

elab='P:error: cannot find in top entity generic '"'foo'"'
P:error: error during elaboration'
asserts='asserts.vhd:6:5:@0ms:(assertion note): n0
asserts.vhd:8:5:@1ns:(assertion warning): w1
asserts.vhd:10:5:@2ns:(assertion error): e2
asserts.vhd:12:5:@3ns:(assertion failure): f3
P:error: assertion failed
in process .asserts(behav).p
P:error: simulation failed'
delta='P:info: simulation stopped @120ns by --stop-delta=1'
no_signal='P:warning: fst: no signal to dump, o.fst not written'

# A good run's file, as its reader gives it back, for each writer and stop time.
dump_text() {
  case $1 in
    vcd | zwf) cat "$2" ;;
    vcdgz) gzip -dc "$2" ;;
    fst) timeout 20 fst2vcd "$2" 2>/dev/null | sed '/^\$date/,/^\$end/d' ;;
  esac
}
reference() {
  mkdir -p "$work/ref"
  [ -e "$work/ref/$1.$2" ] && return
  (cd "$work/ref" && "$B" --stop-time="$2" $(option_of "$1" "$(file_of "$1")") >/dev/null 2>&1)
  dump_text "$1" "$work/ref/$(file_of "$1")" >"$work/ref/$1.$2"
}
# GTKWave's reader unpacks an FST file beside it, which a full file system has no room for: it
# reads a copy made in the test's own directory.
same_dump() {
  case $1 in
    vcd | zwf) cmp -s "$2" "$work/ref/$1.$3" ;;
    fst) cp "$2" "$work/read_back.fst" && dump_text fst "$work/read_back.fst" | cmp -s - "$work/ref/fst.$3" ;;
    *) dump_text "$1" "$2" | cmp -s - "$work/ref/$1.$3" ;;
  esac
}

# outcome NAME WRITER FILE STOP [fail]: a run that writes FILE ends either with the file complete
# and equal to the good run's, or with "cannot write FILE", exit 1 and nothing left. With fail,
# only the second is right. ULIMIT, when set, is the file-size limit in KiB.
outcome() {
  local name=$1 w=$2 f=$3 st=$4 got=0
  (
    [ -z "${ULIMIT:-}" ] || ulimit -f "$ULIMIT"
    exec "$B" --stop-time="$st" $(option_of "$w" "$f")
  ) >"$work/out.raw" 2>"$work/err" </dev/null || got=$?
  local stop="$B:info: simulation stopped by --stop-time @$st"
  if [ "$got" = 0 ] && [ "${5:-}" != fail ]; then
    [ "$(<"$work/out.raw")" = "$stop" ] && [ ! -s "$work/err" ] && same_dump "$w" "$f" "$st" &&
      absent "$f.hier" && absent "$f.pak"
  else
    [ "$got" = 1 ] && [ "$(<"$work/out.raw")" = "$stop
$B:error: cannot write $f" ] && [ ! -s "$work/err" ] && absent "$f"
  fi
  check "$name" $?
}

# run_case NAME COMMAND STATUS STDOUT LEFT [FST_STDOUT FST_LEFT]: LEFT is valid or absent; the
# FST writer has its own expectation where the run dumps no signal.
run_case() {
  local name=$1 cmd=$2 rc=$3 out=$4 left=$5 fst_out=${6:-} fst_left=${7:-}
  for w in $writers; do
    local f want=$out what=$left
    f=$(file_of "$w")
    if [ "$w" = fst ] && [ -n "$fst_left" ]; then
      want=$fst_out
      what=$fst_left
    fi
    rm -f "$work"/o.*
    NORM="$bt_strip" expect "wave_${name}_$w" "$rc" "$want" "" -- $cmd $(option_of "$w" "$f")
    if [ "$what" = absent ]; then
      absent "$work/$f"
    else
      readable "$w" "$work/$f"
    fi
    check "wave_${name}_${w}_$what" $?
  done
}
run_case elab "$B -gfoo=1" 1 "$elab" absent
run_case assert "$T/fixture_asserts" 1 "$asserts" valid "${asserts%
*}
$no_signal
${asserts##*
}" absent
run_case delta "$B --stop-delta=1" 0 "$delta" valid
# The FST writer is started by the simulation only: without one it leaves no file, silently.
run_case no_run "$B --no-run" 0 "" valid "" absent

# A wave option file that selects no signal leaves no FST file either.
printf '$ version 1.1\n/test_spi_link1/nosuch\n' >"$work/none.opt"
rm -f "$work"/o.*
expect wave_fst_nothing_selected 0 "warning: none.opt:2:17: nosuch : first element of the path not found in design. More references may follow
P:info: simulation stopped by --stop-time @100ns
P:warning: fst: no signal to dump, o.fst not written" "" -- "$B" --stop-time=100ns --read-wave-opt=none.opt --fst=o.fst
absent "$work/o.fst"; check wave_fst_nothing_selected_absent $?

# A full file system, through a tmpfs left with no free block. Each writer must report the file
# it could not write, fail the run, and leave no broken file behind.
full="$work/full"
mkdir -p "$full"
if mount -t tmpfs -o size=64k tmpfs "$full" 2>/dev/null; then
  trap 'umount "$full"; rm -rf "$work"' EXIT
  dd if=/dev/zero of="$full/fill" bs=4k count=16 2>/dev/null
  stop='P:info: simulation stopped by --stop-time @600ns'
  for w in $writers; do
    f="$full/$(file_of "$w")"
    expect "wave_full_$w" 1 "$stop
P:error: cannot write $f" "" -- "$B" --stop-time=600ns $(option_of "$w" "$f")
    absent "$f"; check "wave_full_${w}_absent" $?
  done
  # A few free blocks: with one, the FST library's hierarchy side file is left short and its close
  # faults (SIGBUS); with two, the close packs a copy of an output that lost its end.
  for room in "1 600ns" "2 5ms"; do
    set -- $room
    rm -f "$full"/*
    dd if=/dev/zero of="$full/fill" bs=4k count=$((16 - $1)) 2>/dev/null
    f="$full/o.fst"
    expect "wave_full_fst_room_$1" 1 "P:info: simulation stopped by --stop-time @$2
P:error: cannot write $f" "" -- "$B" --stop-time="$2" --fst="$f"
    absent "$f"; check "wave_full_fst_room_$1_absent" $?
  done
  rm -f "$full/fill"
  dd if=/dev/zero of="$full/fill" bs=4k count=16 2>/dev/null
  expect wave_full_wave_opt 1 "$stop
P:error: cannot write $full/w.opt" "" -- "$B" --stop-time=600ns --vcd=/dev/null --write-wave-opt="$full/w.opt"
  absent "$full/w.opt"; check wave_full_wave_opt_absent $?

  # Every fill level up to 16 KiB free: the FST library's writes fail at every place of its
  # file, its side file and its temporary files in turn. Those already take more than 16 KiB in
  # the short run, whose writes fail at each level where the long run's do: the short run alone
  # reaches every place. The other writers' files grow with the run, and only the long run fills
  # the disk past their start.
  for st in 600ns 2ms; do
    for w in $writers; do [ "$w" = fst ] && [ "$st" != 600ns ] || reference "$w" "$st"; done
    for free in 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16; do
      for w in $writers; do
        # The other writers fail alike at every level: a few levels suffice for them.
        [ "$w" = fst ] || [ $((free % 8)) = 0 ] || continue
        [ "$w" != fst ] || [ "$st" = 600ns ] || continue
        rm -f "$full"/*
        dd if=/dev/zero of="$full/fill" bs=1k count=$((64 - free)) 2>/dev/null
        outcome "wave_fill_${free}k_${st}_$w" "$w" "$full/$(file_of "$w")" "$st"
      done
    done
  done
  rm -f "$full"/*

  # The same levels with the FST library's temporary files on another file system, where they
  # always have room: only the file and its side files fill the output's.
  reference fst 600ns
  for free in 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16; do
    rm -f "$full"/*
    dd if=/dev/zero of="$full/fill" bs=1k count=$((64 - free)) 2>/dev/null
    TMPDIR="$work" outcome "wave_fill_${free}k_tmpdir_elsewhere_fst" fst "$full/o.fst" 600ns
  done
  rm -f "$full"/*

  # The FST library's temporary files go to TMPDIR: a full one fails the run, as a full output
  # directory does.
  dd if=/dev/zero of="$full/fill" bs=4k count=16 2>/dev/null
  TMPDIR="$full" outcome wave_full_tmpdir_fst fst "$work/o.fst" 2ms fail
  rm -f "$full"/*
else
  echo "SKIP: wave_full_*: no tmpfs can be mounted here"
fi

# The FST library's temporary or side files cannot be made: the run says which, and an earlier
# file of the same name is left as it was.
reference fst 100ns
ro="$work/ro"
mkdir -p "$ro"
if mount -t tmpfs -o ro,size=64k tmpfs "$ro" 2>/dev/null; then ro_ok=1; else ro_ok=0; fi
: >"$work/a_file"
while IFS='|' read -r name tmpdir hier made; do
  [ "$name" != tmpdir_read_only ] || [ "$ro_ok" = 1 ] || { echo "SKIP: wave_fst_start_$name: no tmpfs can be mounted here"; continue; }
  rm -rf "$work"/o.fst*
  cp "$work/ref/o.fst" "$work/o.fst"
  [ -z "$hier" ] || mkdir "$work/o.fst.hier"
  TMPDIR="$tmpdir" expect "wave_fst_start_$name" 1 "P:error: fst: cannot open $made" "" -- "$B" --stop-time=100ns --fst=o.fst
  cmp -s "$work/o.fst" "$work/ref/o.fst" && ! ls "$work"/.fst-* "$ro"/.fst-* >/dev/null 2>&1
  check "wave_fst_start_${name}_old_kept" $?
done <<EOF
tmpdir_missing|$work/nosuch||a temporary file in $work/nosuch
tmpdir_read_only|$ro||a temporary file in $ro
tmpdir_a_file|$work/a_file||a temporary file in $work/a_file
hier_directory||yes|o.fst.hier
EOF
rm -rf "$work"/o.fst*
[ "$ro_ok" = 0 ] || umount "$ro"

# A small /tmp, in a mount namespace of its own: without TMPDIR the FST library's temporary
# files are kept beside the output, and the run is as on a roomy disk.
reference fst 2ms
if unshare -m sh -c 'mount -t tmpfs -o size=256k tmpfs /tmp' 2>/dev/null; then
  rm -f "$work"/o.*
  got=0
  # The executable is reached through an open descriptor: the checkout itself may lie under /tmp.
  (cd "$work" && exec 9<"$B" && env -u TMPDIR unshare -m sh -c 'mount -t tmpfs -o size=256k tmpfs /tmp && exec "$0" "$@"' \
    /proc/self/fd/9 --stop-time=2ms --fst=o.fst >out 2>&1) || got=$?
  [ "$got" = 0 ] && same_dump fst "$work/o.fst" 2ms; check wave_small_tmp_fst $?
else
  echo "SKIP: wave_small_tmp_fst: no mount namespace here"
fi

# A file-size limit (with SIGXFSZ the default, a write past it would end the process): each
# writer completes its file or fails with no file left, at every limit up to past the size of
# its complete file and side files.
for w in $writers; do
  reference "$w" 2ms
  for lim in 1 8 16 64 128 512 1024 2048 4096 8192; do
    rm -f "$work"/o.*
    ULIMIT=$lim outcome "wave_ulimit_${lim}k_$w" "$w" "$work/$(file_of "$w")" 2ms
  done
done

finish
