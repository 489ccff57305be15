#!/usr/bin/env bash
# SDF timing annotation: the generics of the sdf_vital fixture after --sdf=, the --sdf-dump=
# listing, and every failure of an option, a file or an entry.
. "$(dirname "$0")/lib/check.sh"
B="$(realpath "$1")"
F="$B/tests/fixture_sdf_vital"
D="$(realpath "$(dirname "$0")/../data")"

line() { printf 'sdf.vhd:%s:5:@0ms:(report note): %s' "$1" "$2"; }
# The six reports of the fixture, from the values of its generics.
values() {
  printf '%s\n%s\n%s\n%s\n%s\n%s' "$(line 7 "tpd_a_y = $1")" "$(line 8 "tpd_b_y = $2")" "$(line 9 "tipd_a = $3")" \
    "$(line 10 "tsetup_d_clk_noedge_posedge = $4")" "$(line 11 "tpw_clk_negedge = $5")" "$(line 12 "tpd_v_w = $6")"
}
failed='P:error: simulation failed'
v_w_typ='1 1 1 1 1 1 1000000 2000000 1 1 1 1 1 1 1 1'

# Typical corner from the root: 01 takes the second numbers, 01Z with three rvalues r1 r2 r3 r1
# r3 r2, a triple without a typical number leaves 1 fs, v[2] w[1] is element 3 of tpd_v_w.
expect sdf_annotate_typical 0 "$(values '2000000 5000000' '1000000 2000000 3000000 1000000 3000000 2000000' 1 500000 1 "$v_w_typ")" "" \
  -- "$F" "--sdf==$D/sdf_cell.sdf"
expect sdf_annotate_typ_prefix 0 "$(values '2000000 5000000' '1000000 2000000 3000000 1000000 3000000 2000000' 1 500000 1 "$v_w_typ")" "" \
  -- "$F" "--sdf=typ=/=$D/sdf_cell.sdf"
expect sdf_annotate_maximum 0 "$(values '3000000 6000000' '1 1 1 1 1 1' 3000000 500000 7000000 "$v_w_typ")" "" \
  -- "$F" "--sdf=max==$D/sdf_cell.sdf"
expect sdf_annotate_minimum 0 "$(values '1000000 4000000' '1 1 1 1 1 1' 1000000 500000 1 "$v_w_typ")" "" \
  -- "$F" "--sdf=min==$D/sdf_cell.sdf"
# TOP designates u1, the cell's empty INSTANCE u1 itself; the later option's value stays and a
# single rvalue fills both transitions.
expect sdf_annotate_top_and_order 0 "$(values '7000000 7000000' '1000000 2000000 3000000 1000000 3000000 2000000' 1 500000 1 "$v_w_typ")" "" \
  -- "$F" "--sdf==$D/sdf_cell.sdf" "--sdf=u1=$D/sdf_self.sdf"
expect sdf_annotate_top_dot 0 "$(values '7000000 7000000' '1 1 1 1 1 1' 1 1 1 '1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1')" "" \
  -- "$F" "--sdf=.u1=$D/sdf_self.sdf"

# The listing is written while options are decoded, before the design runs.
dump="found SDF file version 2.1
celltype: and2
instance: u1
generic: tpd_a_y 2000 5000 ? ? ? ? ? ? ? ? ? ?
generic: tpd_b_y 1000 2000 3000 ? ? ? ? ? ? ? ? ?
generic: tipd_a ? ? ? ? ? ? ? ? ? ? ? ?
generic: tpd_v_w 1000 2000 ? ? ? ? ? ? ? ? ? ?
generic: tsetup_d_clk_noedge_posedge 500
generic: tpw_clk_negedge ?"
expect sdf_dump_fixture 0 "$dump
$(values '1 1' '1 1 1 1 1 1' 1 1 1 '1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1')" "" -- "$F" "--sdf-dump=$D/sdf_cell.sdf"
# On the design, which has no ieee.vital_timing, the listing still comes and the run goes on.
expect sdf_dump_design 0 "found SDF file without version
celltype: and2
instance:
generic: tpd_a_y 7000 ? ? ? ? ? ? ? ? ? ? ?
P:info: simulation stopped by --stop-time @20ns" "" -- "$B/test_spi_link1" "--sdf-dump=$D/sdf_self.sdf" --stop-time=20ns
expect sdf_design_no_vital_bad 1 "P:error: package ieee.vital_timing not found, SDF annotation aborted
$failed" "" -- "$B/test_spi_link1" "--sdf==$D/sdf_self.sdf" --stop-time=20ns

# Options: "TOP=FILE text|diagnostic".
options=(
  "top|no filename in sdf option 'top'"
  "u1=|no filename in sdf option 'u1='"
  "|no filename in sdf option ''"
  "max=|cannot find instance 'max' for sdf annotation"
  "MAX=u1=$D/sdf_self.sdf|cannot find instance 'MAX' for sdf annotation"
  "U1=$D/sdf_self.sdf|cannot find instance 'U1' for sdf annotation"
  "u1/x=$D/sdf_self.sdf|cannot find instance 'x' for sdf annotation"
  "=$D/missing.sdf|cannot open SDF file '$D/missing.sdf'"
  "=$D|cannot read $D"
)
for o in "${options[@]}"; do
  expect "sdf_option_bad(${o%%|*})" 1 "P:error: ${o#*|}
$failed" "" -- "$F" "--sdf=${o%%|*}"
done

# Entries: "FILE|diagnostic", each file annotated from the root.
entries=(
  "sdf_celltype_bad.sdf|$D/sdf_celltype_bad.sdf:3:10: bad instance or celltype mistmatch"
  "sdf_instance_bad.sdf|$D/sdf_instance_bad.sdf:2:38: cannot find instance"
  "sdf_generic_bad.sdf|$D/sdf_generic_bad.sdf:3:37: could not annotate generic tpd_a_q"
  "sdf_syntax_bad.sdf|$D/sdf_syntax_bad.sdf:2:50: parse error"
  "sdf_rvalues_bad.sdf|timing generic type mismatch SDF timing specification"
  "sdf_integer_bad.sdf|vital: unhandled generic type for generic tpd_a_z"
)
for e in "${entries[@]}"; do
  expect "sdf_entry_bad(${e%%|*})" 1 "P:error: ${e#*|}
$failed" "" -- "$F" "--sdf==$D/${e%%|*}"
done
expect sdf_entry_01zx_bad 1 "P:internal error: write_td_delay_generic: unhandled generic type
$failed" "" -- "$F" "--sdf==$D/sdf_01zx_bad.sdf"
# A --sdf-dump= failure is fatal during option decoding: the listing so far, then nothing runs.
expect sdf_dump_error_bad 1 "found SDF file without version
celltype: and2
instance: u1
P:error: $D/sdf_syntax_bad.sdf:2:50: parse error" "" -- "$F" "--sdf-dump=$D/sdf_syntax_bad.sdf"

# A directory opens as a file but cannot be read.
expect sdf_dump_directory_bad 1 "P:error: cannot read $D" "" -- "$F" "--sdf-dump=$D"

# One SDF text through --sdf-dump= and through --sdf== on the fixture: NAME, header entries,
# timing specifications of cell u1 (on line 3), then for each run its exit status and its
# output after the cell's listing head or the error line.
sdf_case() {
  local f="$work/$1.sdf"
  printf '(DELAYFILE %s\n(CELL (CELLTYPE "and2") (INSTANCE u1)\n%s))\n' "$2" "$3" >"$f"
  expect "sdf_dump_case($1)" "$4" "found SDF file without version
celltype: and2
instance: u1
${5//FILE/$f}" "" -- "$F" "--sdf-dump=$f"
  expect "sdf_annotate_case($1)" "$6" "${7//FILE/$f}" "" -- "$F" "--sdf==$f"
}
ones16='1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1'
untouched=$(values '1 1' '1 1 1 1 1 1' 1 1 1 "$ones16")
slots11=' ? ? ? ? ? ? ? ? ? ? ?'
slots10=' ? ? ? ? ? ? ? ? ? ?'
long_port=$(printf 'p%.0s' {1..129})
times6() { printf '%s %s %s %s %s %s' "$1" "$1" "$1" "$1" "$1" "$1"; }
sdf_case numbers_beyond_32_bits "" \
  "(DELAY (ABSOLUTE (IOPATH a y (2147483648)) (IOPATH b y (9999999999)) (PORT a (99999999999))))" \
  0 "generic: tpd_a_y 2147483648000$slots11
generic: tpd_b_y 9999999999000$slots11
generic: tipd_a 99999999999000$slots11
$untouched" \
  0 "$(values '2147483648000000 2147483648000000' "$(times6 9999999999000000)" 99999999999000000 1 1 "$ones16")"
# Digits beyond 32 bits after the point; the largest delay whose femtoseconds fit in 64 bits.
sdf_case number_precision "(TIMESCALE 1us)" \
  "(DELAY (ABSOLUTE (IOPATH a y (:1234.5678901234:) (:-0.0000012345:)) (IOPATH b y (9223372036.854))))" \
  0 "generic: tpd_a_y 1234567890 -1$slots10
generic: tpd_b_y 9223372036854000$slots11
$untouched" \
  0 "$(values '1234567890000 -1000' "$(times6 9223372036854000000)" 1 1 1 "$ones16")"
sdf_case number_out_of_range_bad "(TIMESCALE 1us)" "(DELAY (ABSOLUTE (IOPATH b y (9223372036.855))))" \
  1 "P:error: FILE:3:44: number out of range" 1 "P:error: FILE:3:44: number out of range
$failed"
sdf_case number_too_large_bad "" "(DELAY (ABSOLUTE (IOPATH a y (99999999999999999999))))" \
  1 "P:error: FILE:3:48: number out of range" 1 "P:error: FILE:3:48: number out of range
$failed"
# An empty check value is applied without a value; what follows it is still applied.
sdf_case empty_check_value "" "(TIMINGCHECK (SETUP d (posedge clk) ()) (WIDTH (negedge clk) (3)))" \
  0 "generic: tsetup_d_clk_noedge_posedge ?
generic: tpw_clk_negedge 3000
$untouched" \
  0 "$(values '1 1' '1 1 1 1 1 1' 1 1 3000000 "$ones16")"
sdf_case negative_index_bad "" "(DELAY (ABSOLUTE (IOPATH v[-1] w[1] (1:1:1) (2:2:2))))" \
  1 "P:error: FILE:3:29: port index out of range" 1 "P:error: FILE:3:29: port index out of range
$failed"
# Indexes outside the ports' ranges: w[2] would land on the element of v[1] w[0], v[4] before
# the first element.
sdf_case index_outside_port_bad "" "(DELAY (ABSOLUTE (IOPATH v[2] w[2] (1:1:1) (2:2:2))))" \
  0 "generic: tpd_v_w 1000 2000$slots10
$untouched" 1 "P:error: FILE:3:51: could not annotate generic tpd_v_w
$failed"
sdf_case index_before_port_bad "" "(DELAY (ABSOLUTE (IOPATH v[4] w[0] (1:1:1) (2:2:2))))" \
  0 "generic: tpd_v_w 1000 2000$slots10
$untouched" 1 "P:error: FILE:3:51: could not annotate generic tpd_v_w
$failed"
# A vector port without an index stands for every bit, a range for the bits it names (v is
# 3 downto 0, w 0 to 1, tpd_v_w input-major): v[2] w is elements 2 and 3, v[3:2] w[1] elements 1
# and 3, v[0:1] w[0] elements 6 and 4.
five=5000000
sdf_case whole_vector_ports "" "(DELAY (ABSOLUTE (IOPATH v w (5))))" \
  0 "generic: tpd_v_w 5000$slots11
$untouched" 0 "$(values '1 1' '1 1 1 1 1 1' 1 1 1 "$(times6 $five) $(times6 $five) $five $five $five $five")"
sdf_case vector_input_bit "" "(DELAY (ABSOLUTE (IOPATH v[2] w (5))))" \
  0 "generic: tpd_v_w 5000$slots11
$untouched" 0 "$(values '1 1' '1 1 1 1 1 1' 1 1 1 "1 1 1 1 $five $five $five $five 1 1 1 1 1 1 1 1")"
sdf_case vector_port_ranges "" "(DELAY (ABSOLUTE (IOPATH v[3:2] w[1] (5)) (IOPATH v[0:1] w[0] (7))))" \
  0 "generic: tpd_v_w 5000$slots11
generic: tpd_v_w 7000$slots11
$untouched" 0 "$(values '1 1' '1 1 1 1 1 1' 1 1 1 "1 1 $five $five 1 1 $five $five 7000000 7000000 1 1 7000000 7000000 1 1")"
sdf_case range_outside_port_bad "" "(DELAY (ABSOLUTE (IOPATH v[2:4] w (5))))" \
  0 "generic: tpd_v_w 5000$slots11
$untouched" 1 "P:error: FILE:3:38: could not annotate generic tpd_v_w
$failed"
# INCREMENT adds to what the generic holds (1 fs before any annotation), ABSOLUTE replaces it;
# a slot without a value for the corner, or an empty rvalue, leaves its element alone.
# Cases: "NAME|DELAY entries|tpd_a_y|tipd_a|tpd_v_w".
increments=(
  "absolute_then_increment|(ABSOLUTE (IOPATH a y (5))) (INCREMENT (IOPATH a y (1)))|6000000 6000000|1|$ones16"
  "increment_on_default|(INCREMENT (IOPATH a y (1:1:1) (2:2:2)))|1000001 2000001|1|$ones16"
  "increment_then_absolute|(INCREMENT (IOPATH a y (1))) (ABSOLUTE (IOPATH a y (5)))|5000000 5000000|1|$ones16"
  "increments_and_gaps|(ABSOLUTE (IOPATH a y (5))) (INCREMENT (IOPATH a y (1:1:1) (:2:)) (IOPATH a y (-2:-2:-2) (3::3)) (IOPATH a y () ()))|4000000 7000000|1|$ones16"
  "increment_time_generic|(ABSOLUTE (PORT a (3))) (INCREMENT (PORT a (4)) (PORT a (:1:)))|1 1|8000000|$ones16"
  "increment_array_element|(ABSOLUTE (IOPATH v[2] w[1] (5))) (INCREMENT (IOPATH v[2] w[1] (1:1:1) (2:2:2)))|1 1|1|1 1 1 1 1 1 6000000 7000000 1 1 1 1 1 1 1 1"
)
for c in "${increments[@]}"; do
  IFS='|' read -r name entries a_y ipd_a v_w <<<"$c"
  printf '(DELAYFILE\n(CELL (CELLTYPE "and2") (INSTANCE u1)\n(DELAY %s)))\n' "$entries" >"$work/$name.sdf"
  expect "sdf_increment($name)" 0 "$(values "$a_y" '1 1 1 1 1 1' "$ipd_a" 1 1 "$v_w")" "" -- "$F" "--sdf==$work/$name.sdf"
done
# The sum of an INCREMENT must still fit the design's time, as every number of the file does.
sdf_case increment_overflow_bad "" "(DELAY (ABSOLUTE (IOPATH a y (9223372036854))) (INCREMENT (IOPATH a y (9223372036854))))" \
  0 "generic: tpd_a_y 9223372036854000$slots11
generic: tpd_a_y 9223372036854000$slots11
$untouched" 1 "P:error: FILE:3:86: number out of range
$failed"
# A bit index on a scalar port names no bit of it: the entry is refused, on a scalar generic as
# on a delay array. Cases: "NAME|timing specification|generic|column".
scalar_indexes=(
  "input|(DELAY (ABSOLUTE (IOPATH a[5] y (5))))|tpd_a_y|36"
  "output|(DELAY (ABSOLUTE (IOPATH a y[0] (5))))|tpd_a_y|36"
  "port_delay|(DELAY (ABSOLUTE (PORT a[0] (3))))|tipd_a|32"
  "timing_check|(TIMINGCHECK (SETUP d[1] (posedge clk) (3)))|tsetup_d_clk_noedge_posedge|42"
)
for c in "${scalar_indexes[@]}"; do
  IFS='|' read -r name spec generic col <<<"$c"
  printf '(DELAYFILE\n(CELL (CELLTYPE "and2") (INSTANCE u1)\n%s))\n' "$spec" >"$work/index_$name.sdf"
  expect "sdf_scalar_port_index_bad($name)" 1 "P:error: $work/index_$name.sdf:3:$col: could not annotate generic $generic
$failed" "" -- "$F" "--sdf==$work/index_$name.sdf"
done
sdf_case rvalues_13_bad "" "(DELAY (ABSOLUTE (IOPATH a y () () () () () () () () () () () () ())))" \
  1 "P:error: FILE:3:66: more than 12 rvalues in an entry" 1 "P:error: FILE:3:66: more than 12 rvalues in an entry
$failed"
sdf_case port_name_too_long_bad "" "(DELAY (ABSOLUTE (PORT $long_port (1))))" \
  1 "P:error: FILE:3:152: port name is too long" 1 "P:error: FILE:3:152: port name is too long
$failed"

# A diagnostic met inside an INSTANCE path comes on a line of its own, after the listing's
# instance line so far. A declared '/' divider is said not to be handled (paths take '.'); a
# '/' that no DIVIDER declared is a syntax error. Cases: "NAME|header|INSTANCE
# entry|listed path|diagnostic", the path on line 3 from column 17.
long_ident=$(printf 'x%.0s' {1..5000})
open_lines=(
  "divider_slash_bad|(DIVIDER /)|(INSTANCE top/u1)|top|FILE:3:20: hierarchy divider '/' not handled"
  "divider_slash_later_bad|(DIVIDER /)|(INSTANCE top.u1/x)|top u1|FILE:3:23: hierarchy divider '/' not handled"
  "slash_undeclared_bad||(INSTANCE top/u1)|top|FILE:3:20: instance or timing_spec expected"
  "divider_dot_slash_bad|(DIVIDER .)|(INSTANCE top/u1)|top|FILE:3:20: instance or timing_spec expected"
  "dot_at_end_bad|(DIVIDER /)|(INSTANCE top.)|top|FILE:3:21: instance identifier expected"
  "bad_character_bad||(INSTANCE top *)|top|FILE:3:20: bad character in SDF file"
  "line_too_long_bad||(INSTANCE top $long_ident)|top|SDF line 3 is too long"
)
for c in "${open_lines[@]}"; do
  IFS='|' read -r name header inst listed diag <<<"$c"
  f="$work/open_$name.sdf"
  printf '(DELAYFILE %s\n(CELL (CELLTYPE "and2")\n      %s\n(DELAY (ABSOLUTE (IOPATH a y (1))))))\n' "$header" "$inst" >"$f"
  expect "sdf_dump_open_line($name)" 1 "found SDF file without version
celltype: and2
instance: $listed
P:error: ${diag//FILE/$f}" "" -- "$F" "--sdf-dump=$f"
done
# Annotation meets the same refusal; a file that declares '/' and writes no path with it is read.
printf '(DELAYFILE (DIVIDER /)\n(CELL (CELLTYPE "and2") (INSTANCE u1/x)\n(DELAY (ABSOLUTE (IOPATH a y (1))))))\n' >"$work/div_use.sdf"
expect sdf_annotate_divider_slash_bad 1 "P:error: $work/div_use.sdf:2:37: hierarchy divider '/' not handled
$failed" "" -- "$F" "--sdf==$work/div_use.sdf"
printf '(DELAYFILE (DIVIDER /)\n(CELL (CELLTYPE "and2") (INSTANCE u1)\n(DELAY (ABSOLUTE (IOPATH a y (5))))))\n' >"$work/div_declared.sdf"
expect sdf_annotate_divider_declared 0 "$(values '5000000 5000000' '1 1 1 1 1 1' 1 1 1 "$ones16")" "" \
  -- "$F" "--sdf==$work/div_declared.sdf"

finish
