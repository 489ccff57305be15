#!/usr/bin/env bash
# zwf output on the real design: the file is read back by an independent reader (lib/zwf_read.py)
# and compared byte-wise where the format fixes bytes, and as value sequences against the VCD
# writer's output of the same run.
. "$(dirname "$0")/lib/check.sh"
B="$(realpath "$1")/test_spi_link1"
Z="py $(dirname "$(realpath "$0")")/lib/zwf_read.py"
V="py $(dirname "$(realpath "$0")")/lib/vcd_values.py"
stop='P:info: simulation stopped by --stop-time @600ns'
ns=1000000  # the design's resolution is 1 fs


expect zwf_run 0 "$stop" "" -- "$B" --stop-time=600ns --wave=o.zwf
expect zwf_vcd_run 0 "$stop" "" -- "$B" --stop-time=600ns --vcd=o.vcd --vcd-nodate

# "ZELKwave" LF, 16 0 1, little-endian code 1, then 4 1 0.
$Z "$work/o.zwf" header >"$work/hdr" 2>&1
same zwf_header "$work/hdr" "5a 45 4c 4b 77 61 76 65 0a 10 00 01 01 04 01 00"

# The directory lists every section in file order, at the offsets where the reader found them.
$Z "$work/o.zwf" sections 2>&1 | cut -d' ' -f1 | tr '\n' ' ' >"$work/tags"
same zwf_sections "$work/tags" "STR TYP WKT HIE EOH SNP CYC DIR "
tail -c 12 "$work/o.zwf" | head -c 8 | od -An -tx1 | tr -s ' ' >"$work/tail"
same zwf_tail "$work/tail" " 54 41 49 00 01 04 01 00"

$Z "$work/o.zwf" hier >"$work/hier" 2>&1
grep -E '^(scope|known)' "$work/hier" >"$work/scopes"
same zwf_scopes "$work/scopes" "known std_ulogic std_ulogic
scope package standard
scope package textio
scope package std_logic_1164
scope instance test_spi_link1
scope instance test_spi_link1.m"
grep -E '^sig test_spi_link1\.m\.' "$work/hier" >"$work/ports"
same zwf_ports "$work/ports" "sig test_spi_link1.m.rst in std_logic 1
sig test_spi_link1.m.clk in std_logic 1
sig test_spi_link1.m.en in std_logic 1
sig test_spi_link1.m.din in (std_ulogic_vector) 8
sig test_spi_link1.m.miso in std_logic 1
sig test_spi_link1.m.sclk out std_logic 1
sig test_spi_link1.m.mosi out std_logic 1
sig test_spi_link1.m.dout out (std_ulogic_vector) 8
sig test_spi_link1.m.busy out std_logic 1
sig test_spi_link1.m.state out natural 1"
grep -cE '^sig test_spi_link1\.[a-z_]+ signal ' "$work/hier" >"$work/nsig"
same zwf_top_signals "$work/nsig" "14"
grep -E '^process ' "$work/hier" | head -3 >"$work/procs"
same zwf_processes "$work/procs" "process test_spi_link1.m.P0
process test_spi_link1.clk_process
process test_spi_link1.stim_proc"

# The value sequences of every dumped object, each reader run once per file.
plain="clk reset en din miso busy dout sclk mosi busy_ref dout_ref sclk_ref mosi_ref m.rst m.clk m.din m.sclk m.dout m.busy"
paths=$(for s in $plain state m.state; do echo "test_spi_link1.$s"; done)
mkdir -p "$work/vz" "$work/vc"
$Z "$work/o.zwf" each "$work/vz" $paths
$V "$work/o.vcd" each "$work/vc" $paths

# Value sequences that the design's behaviour fixes.
same zwf_dout "$work/vz/test_spi_link1.dout" "0 UUUUUUUU
$((365 * ns)) 10011011
$((585 * ns)) 10110011"
same zwf_busy "$work/vz/test_spi_link1.busy" "0 0
$((205 * ns)) 1
$((365 * ns)) 0
$((425 * ns)) 1
$((585 * ns)) 0"
# The snapshot holds the values before the first process ran: busy is still 'U'.
$Z "$work/o.zwf" initial test_spi_link1.busy >"$work/v" 2>&1
same zwf_snapshot "$work/v" "0 U"
awk -v ns=$ns 'BEGIN { ok = 1 } { if ($1 != (NR - 1) * 5 * ns || $2 != (NR - 1) % 2) ok = 0 } END { exit !(ok && NR == 121) }' "$work/vz/test_spi_link1.clk"
check zwf_clk_every_5ns $?

# Every dumped object has the VCD writer's value sequence for the same run (VCD integers are binary).
for s in $plain; do
  cmp -s "$work/vz/test_spi_link1.$s" "$work/vc/test_spi_link1.$s"
  check "zwf_vs_vcd_$s" $?
done
for s in state m.state; do
  [ -e "$work/vc/test_spi_link1.$s" ] &&
    awk '{ v = 0; for (i = 1; i <= length($2); i++) v = v * 2 + substr($2, i, 1); print $1, v }' "$work/vc/test_spi_link1.$s" |
    cmp -s "$work/vz/test_spi_link1.$s" -
  check "zwf_vs_vcd_$s" $?
done

# Standard output: the same file byte for byte; while the dump owns standard output the run's
# diagnostics go to standard error.
expect zwf_stdout_run 0 "" "$B${stop#P}" -- sh -c "'$B' --stop-time=600ns --wave=- >s.zwf"
cmp -s "$work/s.zwf" "$work/o.zwf"; check zwf_stdout_same_bytes $?
# Statistics and displays leave standard output to the dump as well.
(cd "$work" && "$B" --stop-time=600ns --wave=- --stats --disp-tree >t.zwf 2>t.err)
check zwf_stdout_stats_run $?
cmp -s "$work/t.zwf" "$work/o.zwf"; check zwf_stdout_stats_same_bytes $?
grep -q '^Number of delta cycles: ' "$work/t.err" && grep -q 'test_spi_link1' "$work/t.err"
check zwf_stdout_stats_on_stderr $?
# An elaboration failure ends the dump on standard output as a run that never simulated; in a
# regular file it took from its start, it leaves nothing.
expect zwf_stdout_elab_bad 1 "" "$B:error: cannot find in top entity generic 'foo'
$B:error: error during elaboration" -- bash -c "set -o pipefail; '$B' -gfoo=1 --wave=- | cat >e.zwf"
$Z "$work/e.zwf" sections >"$work/v" 2>&1
# A pipe has no offset for the directory to record.
same zwf_stdout_elab_sections "$work/v" "DIR -1"
expect zwf_stdout_elab_file_bad 1 "" "$B:error: cannot find in top entity generic 'foo'
$B:error: error during elaboration" -- sh -c "'$B' -gfoo=1 --wave=- >e.zwf"
[ -f "$work/e.zwf" ] && ! [ -s "$work/e.zwf" ]; check zwf_stdout_elab_file_empty $?
expect zwf_pipe_run 0 "" "$B${stop#P}" -- sh -c "'$B' --stop-time=600ns --wave=- | tail -c 12 | od -An -tx1 >p.tail"
same zwf_pipe_positions "$work/p.tail" " 54 41 49 00 01 04 01 00 ff ff ff ff"

# A run that never starts leaves only the directory and the tail.
expect zwf_no_run 0 "" "" -- "$B" --no-run --wave=n.zwf
$Z "$work/n.zwf" sections >"$work/v" 2>&1
same zwf_no_run_sections "$work/v" "DIR 0"

# Two --wave=: the last name wins.
expect zwf_last_option 0 "$stop" "" -- "$B" --stop-time=600ns --wave=a.zwf --wave=b.zwf
[ ! -e "$work/a.zwf" ] && [ -s "$work/b.zwf" ]
check zwf_last_option_file $?

expect zwf_open_bad 1 "P:error: cannot open /nonexistent/o.zwf" "" -- "$B" --wave=/nonexistent/o.zwf
expect zwf_empty_name_bad 1 "P:error: cannot open " "" -- "$B" --wave=
if [ -w /dev/full ]; then
  expect zwf_write_bad 1 "$stop
P:error: cannot write /dev/full" "" -- "$B" --stop-time=600ns --wave=/dev/full
fi

finish
