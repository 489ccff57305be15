#!/usr/bin/env bash
# VHDL file objects (fixture textio_files): text files written and read back through readline
# with LF, CR LF and CR line ends, the open statuses, tee, the binary header and signature and a
# round trip with append, readline from the standard input, and each file error.
. "$(dirname "$0")/lib/check.sh"
NORM="$bt_strip"
F="$(realpath "$1")/tests/fixture_textio_files"
at0() { sed 's/^/fx:1:1:@0ms:(report note): /'; }
failed='P:error: simulation failed'
in_p='in process .textio_files(behav).p'

# Statuses: write open_ok, open again status_error, endfile of a file open for writing, then on a
# second file a missing directory name_error, STD_OUTPUT in append and STD_INPUT in write
# mode_error, and "std_input" an ordinary (missing) file name_error.
echo main >"$work/mode"
expect files_main 0 "$(at0 <<'OUT'
statuses: 0 1 endfile-w:T 2 3 3 2
lines: [ab] 1 to 2 [cd] 1 to 2 [x] 1 to 1 [] 1 to 0 length 300 1 to 300 [last] 1 to 4
read_length: 4 [ab] 5
OUT
)
teed
$(at0 <<'OUT'
tee: [] 1 to 0
binary: 7 -1 3
OUT
)" "" -- "$F"

# The file as written: header, signature, then 7 and -1 in host byte order; append adds only 3.
bin_ok=1
printf '#ZELK-BINARY-FILE-0.0\ni32\007\000\000\000\377\377\377\377\003\000\000\000' | cmp -s - "$work/b.bin" || bin_ok=0
printf 'ab\r\ncd\rx\n\n%s\nlastteed\n' "$(printf 'q%.0s' $(seq 300))" | cmp -s - "$work/t.txt" || bin_ok=0
if [ $bin_ok = 1 ]; then passes=$((passes + 1)); else failures=$((failures + 1)); echo "FAIL: files_contents"; od -c "$work/b.bin" | head -4; fi

# Modes that end the run. Table: mode, then the expected lines.
while IFS='|' read -r mode out; do
  echo "$mode" >"$work/mode"
  expect "files_$mode" 1 "$(printf '%b' "$out")" "" -- "$F"
done <<EOF2
badsig|P:error: cannot open file "b.bin"\n$in_p\n$failed
readclosed|read called on a non-open file\n$in_p\n$failed
readwrite|read called on a write-only file\n$in_p\n$failed
writeclosed|write called on a non-open file\n$in_p\n$failed
writeread|write called on a read-only file\n$in_p\n$failed
shortread|P:error: read_scalar failed\n$failed
endfileclosed|endfile with a non-opened file\n$in_p\n$failed
flushread|flush called on a read-only file\n$in_p\n$failed
flushclosed|flush called on a non-open file\n$in_p\n$failed
openfail|P:error: cannot open file "no/such/file"\n$in_p\n$failed
finalizeopen|P:internal error: destroy_file\n$failed
eofread|read: end of file reached\n$in_p\n$failed
readlineclosed|read called on a non-open file\n$in_p\n$failed
readlinewrite|read called on a write-only file\n$in_p\n$failed
full_many|P:error: cannot write /dev/full\n$failed
full_close|P:error: cannot write /dev/full\n$failed
full_flush|P:error: cannot write /dev/full\n$failed
full_binary|P:error: cannot write /dev/full\n$failed
EOF2

# Opens that return a status: a directory as a text and a binary file, a binary file with another
# type's header and an empty one; append mode starts a binary file with its header; transfers of
# 0 bytes move nothing.
echo statuses >"$work/mode"
expect files_statuses 0 "$(echo 'statuses: 2 2 2 2 append: 5 6' | at0)" "" -- "$F"
# Lines around the growth of readline's buffer read back whole, the last one without a line end.
echo long >"$work/mode"
expect files_long_lines 0 "$(echo 'long: same length 512 1 to 512 endfile:T' | at0)" "" -- "$F"

# A line longer than the heap can hold is the run time's out-of-memory error, not the design's.
# The sanitizers reserve more address space than the limit allows, so only the plain build.
if ! grep -q '^ZELK_SANITIZE:BOOL=ON' "$1/CMakeCache.txt"; then
  echo big >"$work/mode"
  head -c 40000000 /dev/zero | tr '\0' x >"$work/big.txt"
  oom_out=$(cd "$work" && ulimit -v 60000 && "$F" 2>/dev/null </dev/null)
  oom_rc=$?
  [ "$oom_rc" = 1 ] && [ "$oom_out" = "$F:error: out of memory
$F:error: simulation failed" ]
  check "readline_out_of_memory_bad(exit $oom_rc: ${oom_out//$'\n'/ | })" $?
fi
# readline is linear: a line 10 times longer asks about 10 times the heap bytes (not 100 times),
# and the heap held at its peak stays near twice the line, counted by a preloaded counter.
A="$(realpath "$1")/tests/alloc_count.so"
if [ -f "$A" ]; then
  heap() {
    head -c "$1" /dev/zero | tr '\0' x >"$work/big.txt"
    (cd "$work" && ZELK_ALLOC_COUNT="$work/count" LD_PRELOAD="$A" "$F" >/dev/null 2>&1)
    cat "$work/count"
  }
  read -r asked0 peak0 <<<"$(heap 1)"
  read -r asked1 peak1 <<<"$(heap 200000)"
  read -r asked2 peak2 <<<"$(heap 2000000)"
  ratio=$(( (asked2 - asked0) * 10 / (asked1 - asked0) ))
  [ "$ratio" -ge 50 ] && [ "$ratio" -le 200 ]
  check "readline_heap_linear(ratio x10: $ratio)" $?
  [ $(( peak2 - peak0 )) -le 4400000 ]
  check "readline_heap_peak(held: $(( peak2 - peak0 )) for 2000000)" $?
fi

# A line written to a full disk and never closed: the end of the run finds it.
echo full_one >"$work/mode"
expect files_full_at_exit 1 "$(echo 'wrote 1 lines' | at0)
P:error: cannot write /dev/full" "" -- "$F"
# Lost data is no expected failure.
echo full_many >"$work/mode"
expect files_full_expect_failure 1 "P:error: cannot write /dev/full" "" -- "$F" --expect-failure
# The same through the file output on a full standard output: reported on standard error.
echo output >"$work/mode"
expect_full files_output_full 1 "P:error: cannot write STD_OUTPUT" -- "$F"

# A read error is no end of file: a standard input that is closed or is a directory.
rm -f "$work/mode"
got_rc=0
(cd "$work" && "$F" <&- >"$work/out" 2>&1) || got_rc=$?
same files_stdin_closed "$work/out" "$(printf '%s\n%s' "$F:error: cannot read STD_INPUT" "$F:error: simulation failed")"
check files_stdin_closed_status $((got_rc != 1))
got_rc=0
(cd "$work" && "$F" <"$work" >"$work/out" 2>&1) || got_rc=$?
same files_stdin_directory "$work/out" "$(printf '%s\n%s' "$F:error: cannot read STD_INPUT" "$F:error: simulation failed")"
check files_stdin_directory_status $((got_rc != 1))

# Without a mode file the process reads its standard input: empty, readline at once reports the
# end of file.
rm -f "$work/mode"
eof='../../src/std/v08/textio-body.vhdl:422:5:@0ms:(assertion failure): eof in std.textio.readline'
expect files_stdin_empty 1 "$eof
P:error: assertion failed
$in_p
$failed" "" -- "$F"

# Lines from a pipe: CR LF, then a last line without a line end, then one readline too many.
got=$(cd "$work" && printf 'a\r\nbc' | "$F" 2>&1 | sed -E "$bt_strip")
want="$(at0 <<'OUT'
input: [a] 1 to 1
input: [bc] 1 to 2
OUT
)
$eof
$F:error: assertion failed
$in_p
$F:error: simulation failed"
if [ "$got" = "$want" ]; then passes=$((passes + 1)); else failures=$((failures + 1)); echo "FAIL: files_stdin_pipe"; diff <(echo "$want") <(echo "$got") | head; fi

finish
