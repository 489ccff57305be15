#!/usr/bin/env bash
# FST output on the real design: the file is read back by GTKWave's fst2vcd and compared, as
# declarations and per-signal value sequences, with the VCD output of the same run.
. "$(dirname "$0")/lib/check.sh"
B="$(realpath "$1")/test_spi_link1"
V="py $(dirname "$(realpath "$0")")/lib/vcd_values.py"
stop='P:info: simulation stopped by --stop-time @600ns'


expect fst_run 0 "$stop" "" -- "$B" --stop-time=600ns --fst=o.fst
expect fst_vcd_run 0 "$stop" "" -- "$B" --stop-time=600ns --vcd=o.vcd --vcd-nodate
fst2vcd "$work/o.fst" >"$work/back.vcd" 2>/dev/null; check fst_readable $?
fst2vcd -e "$work/o.fst" >"$work/ext.vcd" 2>/dev/null

# --- Header: version text and a femtosecond time scale ---
sed -n '/^\$version/,/^\$end/p' "$work/back.vcd" | tr -d '\t' >"$work/hdr"
same fst_version "$work/hdr" '$version
ZELK FST v0
$end'
sed -n '/^\$timescale/,/^\$end/p' "$work/back.vcd" | tr -d '\t' >"$work/hdr"
same fst_timescale "$work/hdr" '$timescale
1fs
$end'

# --- Hierarchy: the root's signals at the top level, a scope for the instance only ---
$V "$work/back.vcd" decls >"$work/decls"
top='var state integer 32
var clk reg 1
var reset reg 1
var en reg 1
var din reg 8 [7:0]
var miso reg 1
var busy reg 1
var dout reg 8 [7:0]
var sclk reg 1
var mosi reg 1
var busy_ref reg 1
var dout_ref reg 8 [7:0]
var sclk_ref reg 1
var mosi_ref reg 1'
inst='var m.rst reg 1
var m.clk reg 1
var m.en reg 1
var m.din reg 8 [7:0]
var m.miso reg 1
var m.sclk reg 1
var m.mosi reg 1
var m.dout reg 8 [7:0]
var m.busy reg 1
var m.state integer 32'
same fst_declarations "$work/decls" "$top
scope m
$inst"
grep -qx '\$scope vhdl_architecture m \$end' "$work/back.vcd"; check fst_scope_type $?

# Type names and VHDL data types (signal kind 1 shifted by 10, or'ed with the data type):
# natural 10 (integer), std_logic 6, an anonymous std_logic_vector subtype by its base type 7.
attr() { grep -B1 -F "$2 \$end" "$work/ext.vcd" | head -1 >"$work/attr"; same "$1" "$work/attr" "\$attrbegin misc 02 $3 \$end"; }
attr fst_type_integer '$var integer 32 ! state' 'natural 1034'
attr fst_type_std_logic ' clk' 'std_logic 1030'
attr fst_type_std_logic_vector ' dout[7:0]' 'std_ulogic_vector 1031'

# --- Values: every signal has the same value sequence as in the VCD file ---
# fst2vcd writes scalars in lower case and integers at full width, the VCD writer without
# leading zeros: both are brought to one form.
norm() { awk '{ v = toupper($2); if ("'"$2"'" == "int") { sub(/^0+/, "", v); if (v == "") v = "0" } print $1, v }' "$1"; }
names=$(awk '$1 == "var" { print $2 }' "$work/decls")
mkdir -p "$work/va" "$work/vb"
$V "$work/o.vcd" each "$work/va" $(sed 's/^/test_spi_link1./' <<<"$names")
$V "$work/back.vcd" each "$work/vb" $names
ok=0
for name in $names; do
  form=other
  [ "${name##*.}" = state ] && form=int
  norm "$work/va/test_spi_link1.$name" $form >"$work/a"
  norm "$work/vb/$name" $form >"$work/b"
  [ -s "$work/a" ] && cmp -s "$work/a" "$work/b" || { ok=1; echo "  differs: $name"; }
done
check fst_values_as_vcd $ok
# At time 0 every variable has a value; afterwards a time line per time step, as in the VCD.
sed -n '/^#0$/,/^#/p' "$work/back.vcd" | grep -c '^[bu01]\|^[UX01ZWLH-]' | grep -qx 24; check fst_all_at_time_0 $?
cmp -s <($V "$work/o.vcd" times) <($V "$work/back.vcd" times); check fst_time_steps $?

# --- A run long enough for several blocks of the library: nothing lost at their seams ---
# 4 ms: 800,000 clock edges; the clock has one change at each 5 ns step, alternating.
expect fst_blocks_run 0 "P:info: simulation stopped by --stop-time @4ms" "" -- "$B" --stop-time=4ms --fst=l.fst
expect fst_blocks_vcd_run 0 "P:info: simulation stopped by --stop-time @4ms" "" -- "$B" --stop-time=4ms --vcd=l.vcd --vcd-nodate
fst2vcd "$work/l.fst" >"$work/lback.vcd" 2>/dev/null; check fst_blocks_readable $?
awk '/^\$scope/ { d++ } /^\$upscope/ { d-- }
     d == 0 && $1 == "$var" && $5 == "clk" { id = $4 }
     /^#/ { t = substr($0, 2) + 0; next }
     id != "" && length($0) == length(id) + 1 && substr($0, 2) == id {
       v = substr($0, 1, 1)
       if (n > 0 && (v == last || t != lt + 5000000)) bad++
       n++; last = v; lt = t
     }
     END { exit !(n == 800001 && bad == 0 && lt == 4000000000000) }' "$work/lback.vcd"
check fst_blocks_clock $?
cmp -s <(grep '^#' "$work/l.vcd") <(grep '^#' "$work/lback.vcd"); check fst_blocks_time_steps $?

# --- Option and file errors ---
expect fst_second_file_bad 1 "P:error: --fst: file already set" "" -- "$B" --fst=a.fst --fst=b.fst
expect fst_empty_name_bad 1 "P:error: fst: cannot open " "" -- "$B" --fst=
expect fst_unwritable_bad 1 "P:error: fst: cannot open /nonexistent/o.fst" "" -- "$B" --fst=/nonexistent/o.fst
# The library replaces a file by removing it first: a special file is refused and kept.
mkfifo "$work/pipe"
expect fst_special_file_bad 1 "P:error: fst: cannot open pipe" "" -- "$B" --stop-time=10ns --fst=pipe
[ -p "$work/pipe" ]; check fst_special_file_kept $?

finish
