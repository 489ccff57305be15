#!/usr/bin/env bash
# VCD and gzip'ed VCD output and wave option files, on the real design: the files are read back
# by an independent reader (lib/vcd_values.py) and compared as declarations and value sequences.
. "$(dirname "$0")/lib/check.sh"
B="$(realpath "$1")/test_spi_link1"
V="py $(dirname "$(realpath "$0")")/lib/vcd_values.py"
stop='P:info: simulation stopped by --stop-time @600ns'
ns=1000000  # the time unit of the files is 1 fs

# check NAME: a test of its own that passes when the previous command succeeded.

# --- Plain VCD: header, declarations, initial values, value changes ---
expect vcd_run 0 "$stop" "" -- "$B" --stop-time=600ns --vcd=o.vcd --vcd-nodate
cp "$work/o.vcd" "$work/plain.vcd"
head -6 "$work/o.vcd" >"$work/hdr"
same vcd_header "$work/hdr" '$version
  ZELK v0
$end
$timescale
  1 fs
$end'
$V "$work/o.vcd" decls >"$work/decls"
top='var test_spi_link1.state integer 32
var test_spi_link1.clk reg 1
var test_spi_link1.reset reg 1
var test_spi_link1.en reg 1
var test_spi_link1.din reg 8 [7:0]
var test_spi_link1.miso reg 1
var test_spi_link1.busy reg 1
var test_spi_link1.dout reg 8 [7:0]
var test_spi_link1.sclk reg 1
var test_spi_link1.mosi reg 1
var test_spi_link1.busy_ref reg 1
var test_spi_link1.dout_ref reg 8 [7:0]
var test_spi_link1.sclk_ref reg 1
var test_spi_link1.mosi_ref reg 1'
inst='var test_spi_link1.m.rst reg 1
var test_spi_link1.m.clk reg 1
var test_spi_link1.m.en reg 1
var test_spi_link1.m.din reg 8 [7:0]
var test_spi_link1.m.miso reg 1
var test_spi_link1.m.sclk reg 1
var test_spi_link1.m.mosi reg 1
var test_spi_link1.m.dout reg 8 [7:0]
var test_spi_link1.m.busy reg 1
var test_spi_link1.m.state integer 32'
same vcd_declarations "$work/decls" "scope standard
scope textio
scope std_logic_1164
scope test_spi_link1
$top
scope test_spi_link1.m
$inst"
grep -c '^\$enddefinitions \$end$' "$work/o.vcd" | grep -qx 1; check vcd_enddefinitions $?

# The value sequences the checks below compare, the reader run once per file.
mkdir -p "$work/v" "$work/vb"
$V "$work/o.vcd" each "$work/v" $(for s in state clk reset en din miso dout busy sclk mosi busy_ref m.state m.sclk m.dout m.busy; do
  echo "test_spi_link1.$s"; done)
values() { cat "$work/v/test_spi_link1.$1"; }

# Every variable has a value at time 0, the initial values of the testbench's declarations.
for v in "state 0" "clk 0" "reset 0" "en 0" "din 00000000" "miso 0" "dout UUUUUUUU" \
         "sclk 1" "mosi U" "busy_ref 0" "m.state 0" "m.sclk 1"; do
  set -- $v
  values "$1" | head -1 >"$work/first"
  same "vcd_initial_$1" "$work/first" "0 $2"
done
values dout | tail -n +2 >"$work/seq"
same vcd_dout_changes "$work/seq" "$((365 * ns)) 10011011
$((585 * ns)) 10110011"
same vcd_busy_changes "$work/v/test_spi_link1.busy" "0 0
$((205 * ns)) 1
$((365 * ns)) 0
$((425 * ns)) 1
$((585 * ns)) 0"
# sclk: '0' and '1' in turn every 10 ns inside each exchange, idle at '1' outside.
want=$(py -c "
ns = $ns
print(0, 1)
for start, end in ((205, 365), (425, 585)):
    for k, t in enumerate(range(start, end, 10)):
        print(t * ns, k % 2)
")
same vcd_sclk_toggles "$work/v/test_spi_link1.sclk" "$want"
same vcd_out_port_sclk "$work/v/test_spi_link1.m.sclk" "$want"
want=$(py -c "
for k, t in enumerate(range(0, 601, 5)):
    print(t * $ns, k % 2)
")
same vcd_clk_toggles "$work/v/test_spi_link1.clk" "$want"
# A time line per time step and none more: the clock makes one every 5 ns.
$V "$work/o.vcd" times >"$work/seq"
same vcd_time_lines "$work/seq" "$(py -c "print('\n'.join(str(t * $ns) for t in range(0, 601, 5)))")"

# A second reader agrees: the file converts to FST and back to the same value sequences.
if vcd2fst "$work/o.vcd" "$work/o.fst" >/dev/null 2>&1 && fst2vcd "$work/o.fst" >"$work/back.vcd" 2>/dev/null; then
  ok=0
  roundtrip=$(for s in dout busy sclk clk m.dout m.sclk m.busy; do echo "test_spi_link1.$s"; done)
  $V "$work/back.vcd" each "$work/vb" $roundtrip || ok=1
  for s in $roundtrip; do
    [ -s "$work/v/$s" ] && cmp -s "$work/v/$s" "$work/vb/$s" || ok=1
  done
  check vcd_fst_roundtrip $ok
else
  check vcd_fst_roundtrip 1
fi

# --- Value forms ---
expect vcd_4states_run 0 "$stop" "" -- "$B" --stop-time=600ns --vcd=o.vcd --vcd-nodate --vcd-4states
$V "$work/o.vcd" values test_spi_link1.dout | head -1 >"$work/first"
same vcd_4states_vector "$work/first" "0 xxxxxxxx"
$V "$work/o.vcd" values test_spi_link1.mosi | head -1 >"$work/first"
same vcd_4states_scalar "$work/first" "0 x"
# Without the option the same run writes U: only the value characters differ.
sed 's/U/x/g' "$work/plain.vcd" | cmp -s - "$work/o.vcd"; check vcd_4states_only_values $?
# The design has no enumeration object besides std_logic: --vcd-enums changes nothing.
expect vcd_enums_run 0 "$stop" "" -- "$B" --stop-time=600ns --vcd=o.vcd --vcd-nodate --vcd-enums
cmp -s "$work/plain.vcd" "$work/o.vcd"; check vcd_enums_no_enum_objects $?
# The sensitivity display marks the signals it shows: the dump of the same run stays whole.
"$B" --stop-time=600ns --vcd="$work/ds.vcd" --vcd-nodate --disp-sensitivity >/dev/null 2>&1
cmp -s "$work/plain.vcd" "$work/ds.vcd"; check vcd_with_sensitivity_display $?
# Integers: "b", binary digits without leading zeros, a blank and the code.
sed -n '/^#0$/{n;p;q}' "$work/plain.vcd" >"$work/first"
same vcd_integer_form "$work/first" 'b0 !'

# --- gzip'ed VCD ---
expect vcdgz_run 0 "$stop" "" -- "$B" --stop-time=600ns --vcdgz=o.vcd.gz --vcd-nodate
gzip -t "$work/o.vcd.gz"; check vcdgz_integrity $?
gzip -dc "$work/o.vcd.gz" | cmp -s - "$work/plain.vcd"; check vcdgz_same_bytes $?

# --- Standard output: the dump alone, every other text of the run on standard error ---
expect vcd_stdout 0 "$(<"$work/plain.vcd")" "$stop" -- "$B" --stop-time=600ns --vcd=- --vcd-nodate

# --- With the date ---
"$B" --stop-time=20ns --vcd="$work/d.vcd" >/dev/null
head -1 "$work/d.vcd" | grep -qx '\$date' && sed -n 2p "$work/d.vcd" | grep -Eq '^  [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9:]{8} [0-9]{4}$' &&
  sed -n 3,4p "$work/d.vcd" | tr '\n' ' ' | grep -qx '\$end \$version '
check vcd_date_section $?

# --- Option and file errors ---
expect vcd_second_file_bad 1 "P:error: --vcd: file already set" "" -- "$B" --vcd=a.vcd --vcd=b.vcd
expect vcd_after_vcdgz_bad 1 "P:error: --vcd: file already set" "" -- "$B" --vcdgz=a.gz --vcd=b.vcd
expect vcdgz_after_vcd_bad 1 "P:error: --vcdgz: file already set" "" -- "$B" --vcd=a.vcd --vcdgz=b.gz
expect vcd_unwritable_bad 1 "P:error: cannot open /nonexistent/o.vcd" "" -- "$B" --vcd=/nonexistent/o.vcd
expect vcdgz_unwritable_bad 1 "P:error: cannot open /nonexistent/o.gz" "" -- "$B" --vcdgz=/nonexistent/o.gz
expect vcdgz_empty_name_bad 1 "P:error: cannot open " "" -- "$B" --vcdgz=
expect vcd_empty_name_bad 1 "P:error: unknown run option '--vcd=', try --help" "" -- "$B" --vcd=
# A full disk is reported once the run is over, and the run fails.
expect vcd_disk_full_bad 1 "$stop
P:error: cannot write /dev/full" "" -- "$B" --stop-time=600ns --vcd=/dev/full
expect vcdgz_disk_full_bad 1 "$stop
P:error: cannot write /dev/full" "" -- "$B" --stop-time=600ns --vcdgz=/dev/full

# --- Writing a wave option file ---
expect wave_opt_write 0 "$stop" "" -- "$B" --stop-time=600ns --vcd=o.vcd --vcd-nodate --write-wave-opt=w.opt
same wave_opt_written "$work/w.opt" '$ version 1.1

# Signals in packages :

# Signals in entities :
/test_spi_link1/state
/test_spi_link1/clk
/test_spi_link1/reset
/test_spi_link1/en
/test_spi_link1/din
/test_spi_link1/miso
/test_spi_link1/busy
/test_spi_link1/dout
/test_spi_link1/sclk
/test_spi_link1/mosi
/test_spi_link1/busy_ref
/test_spi_link1/dout_ref
/test_spi_link1/sclk_ref
/test_spi_link1/mosi_ref
/test_spi_link1/m/rst
/test_spi_link1/m/clk
/test_spi_link1/m/en
/test_spi_link1/m/din
/test_spi_link1/m/miso
/test_spi_link1/m/sclk
/test_spi_link1/m/mosi
/test_spi_link1/m/dout
/test_spi_link1/m/busy
/test_spi_link1/m/state'
cp "$work/w.opt" "$work/w.keep"
expect wave_opt_write_exists_bad 1 "P:error: 'w.opt' already exists and it won't be erased." "" -- \
  "$B" --stop-time=600ns --write-wave-opt=w.opt
cmp -s "$work/w.opt" "$work/w.keep"; check wave_opt_write_exists_kept $?
# A run that ends before the design is walked leaves no written wave option file: options that
# only print, a bad option, an elaboration failure. Standard output is not compared here.
for early in "--help|0" "--list-features|0" "--bad-option|1" "-gfoo=1|1"; do
  (cd "$work" && rm -f e.opt && "$B" --write-wave-opt=e.opt "${early%|*}" >/dev/null 2>&1)
  [ $? = "${early#*|}" ] && [ ! -e "$work/e.opt" ]
  check "wave_opt_write_none_after_${early%|*}" $?
done
expect wave_opt_write_dir_bad 1 "P:error: cannot create '/nonexistent/w.opt'" "" -- "$B" --write-wave-opt=/nonexistent/w.opt

# Reading it back selects every signal again (the packages hold none, so no package scope).
expect wave_opt_read_all 0 "$stop" "" -- "$B" --stop-time=600ns --vcd=o.vcd --vcd-nodate --read-wave-opt=w.opt
$V "$work/o.vcd" decls >"$work/decls"
same wave_opt_read_all_decls "$work/decls" "scope test_spi_link1
$top
scope test_spi_link1.m
$inst"
tail -n +"$(grep -n enddefinitions "$work/o.vcd" | cut -d: -f1)" "$work/o.vcd" >"$work/a"
tail -n +"$(grep -n enddefinitions "$work/plain.vcd" | cut -d: -f1)" "$work/plain.vcd" >"$work/b"
cmp -s "$work/a" "$work/b"; check wave_opt_read_all_values $?

# --- Selections: the variables each file selects ---
select_case() {
  local name=$1 paths=$2 want=$3
  printf '$ version 1.1\n%s\n' "$paths" >"$work/s.opt"
  expect "wave_opt_select_$name" 0 "$stop" "" -- "$B" --stop-time=600ns --vcd=o.vcd --vcd-nodate --read-wave-opt=s.opt
  $V "$work/o.vcd" decls >"$work/decls"
  same "wave_opt_select_${name}_decls" "$work/decls" "$want"
}
select_case one '/test_spi_link1/clk' 'scope test_spi_link1
var test_spi_link1.clk reg 1'
select_case case_folded '/Test_SPI_link1/CLK' 'scope test_spi_link1
var test_spi_link1.clk reg 1'
select_case star '/test_spi_link1/*' "scope test_spi_link1
$top"
select_case star_region '/test_spi_link1/*/sclk' 'scope test_spi_link1
scope test_spi_link1.m
var test_spi_link1.m.sclk reg 1'
select_case recursion '/test_spi_link1/**' "scope test_spi_link1
$top
scope test_spi_link1.m
$inst"
select_case recursion_name '/test_spi_link1/**/sclk' 'scope test_spi_link1
scope test_spi_link1.m
var test_spi_link1.m.sclk reg 1'
select_case two_paths '/test_spi_link1/m/dout
/test_spi_link1/busy' 'scope test_spi_link1
var test_spi_link1.busy reg 1
scope test_spi_link1.m
var test_spi_link1.m.dout reg 8 [7:0]'

# --- Diagnostics of wave option files: file contents, exit status, expected lines ---
W="warning: "
diag_case() {
  local name=$1 content=$2 rc=$3 want=$4
  printf '%b' "$content" >"$work/f.opt"
  expect "wave_opt_$name" "$rc" "$want" "" -- "$B" --stop-time=600ns --vcd=/dev/null --read-wave-opt=f.opt
}
diag_case version_only '$ version 1.1\n' 0 "${W}No signal path was found in the wave option file, then every signals will be displayed.
$stop"
diag_case no_version '/test_spi_link1/clk\n' 0 "${W}version wasn't set at the beginning of the file; currently supported version is 1.1
$stop"
diag_case version_forms '# comment\n\n   \n$version 1.\n  /test_spi_link1/clk\n' 0 "$stop"
diag_case version_after_path_bad '/test_spi_link1/clk\n$ version 1.1\n' 1 "P:error: f.opt:2:1: version cannot be set after signal paths"
diag_case version_twice_bad '$ version 1.1\n  $ version 1.1\n' 1 "P:error: f.opt:2:3: version is set more than once"
diag_case version_major_bad '$ version 2.0\n' 1 "P:error: f.opt:1:1: unsupported format version; it must be between 1.0 and 1.1"
diag_case version_minor_bad '$ version 1.2\n' 1 "P:error: f.opt:1:1: unsupported format version; it must be between 1.0 and 1.1"
diag_case version_glued_bad '$ version1.1\n' 1 "P:error: f.opt:1:1: invalid version format"
diag_case version_no_dot_bad '$ version 11\n' 1 "P:error: f.opt:1:1: invalid version format"
diag_case root_alone_bad '$ version 1.1\n /\n' 1 "P:error: f.opt:2:2: invalid signal path"
diag_case trailing_sep_bad '$ version 1.1\n/test_spi_link1/m/\n' 1 "P:error: f.opt:2:1: invalid signal path"
diag_case pkg_slash_bad '$ version 1.1\npkg/sig\n' 1 "P:error: f.opt:2:1: invalid signal path"
diag_case extended_bad '$ version 1.1\n  /test_spi_link1/\\Clk\n' 1 "P:error: f.opt:2:19: Extended identifier not terminated by a '\\'"
diag_case supersedes '$ version 1.1\n/test_spi_link1/m/sclk\n/test_spi_link1/m\n' 0 "${W}f.opt:3:1: supercedes line 2 and possibly more lines in between
${W}f.opt:3:17: m is not a signal
$stop"
diag_case superseded '$ version 1.1\n/test_spi_link1/m\n/test_spi_link1/m/sclk\n' 0 "${W}f.opt:3:19: superceded by line 2
${W}f.opt:2:17: m is not a signal
$stop"
# A line is split into its elements before any of them is looked up: an error in the path comes
# alone, without the warnings its walk would give.
diag_case superseded_then_bad '$ version 1.1\n/test_spi_link1/m\n/test_spi_link1/m/sclk/\n' 1 "P:error: f.opt:3:1: invalid signal path"
diag_case superseded_then_extended_bad '$ version 1.1\n/test_spi_link1/m\n/test_spi_link1/m/x/\\Clk\n' 1 "P:error: f.opt:3:21: Extended identifier not terminated by a '\\'"
# Lines hold up to 1023 characters: one that fills the buffer exactly is still one line, a longer
# one is refused where it begins.
x1022=$(printf '%1022s' '' | tr ' ' x)
diag_case line_longest "\$ version 1.1\n#$x1022\n/test_spi_link1/m/\n" 1 "P:error: f.opt:3:1: invalid signal path"
diag_case line_too_long_bad "\$ version 1.1\n/test_spi_link1/$x1022\n/test_spi_link1/clk\n" 1 "P:error: f.opt:2:1: line is too long"
diag_case root_not_found '$ version 1.1\n/tob/clk\n' 0 "${W}f.opt:2:2: tob : first element of the path not found in design. More references may follow
$stop"
diag_case signal_not_found '$ version 1.1\n/test_spi_link1/m/nosuch\n' 0 "${W}f.opt:2:19: nosuch : first element of the path not found in design. More references may follow
$stop"
diag_case package_not_found '$ version 1.1\nnopkg.sig\n/test_spi_link1/clk\n' 0 "${W}f.opt:2:1: nopkg : first element of the path not found in design. More references may follow
$stop"
expect wave_opt_read_missing_bad 1 "P:error: cannot read 'nofile.opt'" "" -- "$B" --read-wave-opt=nofile.opt

finish
