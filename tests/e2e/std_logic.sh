#!/usr/bin/env bash
# The compiled standard packages called as compiled code calls them (fixture std_logic_ops):
# package elaboration order, the std_ulogic tables of IEEE 1164, vector operators and their
# length-mismatch assertions, conversions, edges, std.standard array operations, line handling,
# and a std_logic signal resolved by the kernel.
. "$(dirname "$0")/lib/check.sh"
NORM="$bt_strip"
F="$(realpath "$1")/tests/fixture_std_logic_ops"

# Each expected line below is the text of one report at 0 ms unless it says otherwise.
at0() { sed 's/^/ops:1:1:@0ms:(report note): /'; }

# Rows: left operand; columns: right operand, in the order U X 0 1 Z W L H -.
tables=$(at0 <<'EOF'
packages: standard textio std_logic_1164 files 1 2
chars: UX01ZWLH- h:9U H:H
resolved U:UUUUUUUUU
resolved X:UXXXXXXXX
resolved 0:UX0X0000X
resolved 1:UXX11111X
resolved Z:UX01ZWLHX
resolved W:UX01WWWWX
resolved L:UX01LWLWX
resolved H:UX01HWWHX
resolved -:UXXXXXXXX
and U:UU0UUU0UU
and X:UX0XXX0XX
and 0:000000000
and 1:UX01XX01X
and Z:UX0XXX0XX
and W:UX0XXX0XX
and L:000000000
and H:UX01XX01X
and -:UX0XXX0XX
or U:UUU1UUU1U
or X:UXX1XXX1X
or 0:UX01XX01X
or 1:111111111
or Z:UXX1XXX1X
or W:UXX1XXX1X
or L:UX01XX01X
or H:111111111
or -:UXX1XXX1X
xor U:UUUUUUUUU
xor X:UXXXXXXXX
xor 0:UX01XX01X
xor 1:UX10XX10X
xor Z:UXXXXXXXX
xor W:UXXXXXXXX
xor L:UX01XX01X
xor H:UX10XX10X
xor -:UXXXXXXXX
not:UX10XX10X
to_x01:XX01XX01X
to_x01z:XX01ZX01X
to_ux01:UX01XX01X
is_x:TTFFTTFFT
??:FFFTFFFTF
to_bit:110111011
nand H1:0 nor 0L:1 xnor Z0:X to_01 W,Z:Z
and: 01XX 1 to 4
or: 001X 1 to 4
not: 01XX 1 to 4
xor vs: 1010 1 to 4 nand sv: 10X 1 to 3
reduce empty:100101 or 0H0:1 xor 1L1:0 and 1U0:0 xnor 10:0
resolved: -:- empty:Z ZLH:W
eq: 1001100101001001 cmp: 021
to_bitvector: 1010 3 downto 0 / 1011 3 downto 0
to_01: 101 2 downto 0 / 000 2 downto 0 / XXX 2 downto 0
to_x01: 10XX01XX 1 to 8 to_stdulogicvector: 01ZH 3 downto 0 to_stdlogicvector: 1101 3 downto 0
empty: -1 downto 0 / 1 to 0 is_x: 010
edge U:.........
edge X:.........
edge 0:...R...R.
edge 1:..F...F..
edge Z:.........
edge W:.........
edge L:...R...R.
edge H:..F...F..
edge -:.........
no event: 0
edges outside the positions: 0
bit_vector SHL: 0101 0110 0000 0000 same SHA: 1101 0111 1111 ROT: 1101 0111 1011 1011
string CMP: 021 EQ: 1
real_vector NaN EQ: 0
lines: cde 7 to 9 | e 9 to 9 |  1 to 0| yz 2 downto 1 null blanks:1110
EOF
)
resolved='ops:1:1:@1ns:(report note): signal L,H: W'

msg() { printf '../../src/ieee2008/std_logic_1164-body:%s:7:@2ns:(assertion failure): STD_LOGIC_1164."%s": arguments of overloaded '\''%s'\'' operator are not of the same length' "$2" "$1" "$1"; }
mismatch='ops:1:1:@2ns:(report note): mismatch: UUU 1 to 3 UUU 1 to 3 UUU 1 to 3 UUU 1 to 3 UUU 1 to 3 UUU 1 to 3'

expect std_logic_ops_default 1 "$tables
$resolved
$(msg and 202)
P:error: assertion failed
in process .std_logic_ops(behav).ops
P:error: simulation failed" "" -- "$F"

expect std_logic_ops_ieee_asserts_disabled 0 "$tables
$resolved
$mismatch" "" -- "$F" --ieee-asserts=disable

expect std_logic_ops_assert_level_none 0 "$tables
$resolved
$(msg and 202)
$(msg nand 222)
$(msg or 242)
$(msg nor 262)
$(msg xor 282)
$(msg xnor 302)
$mismatch" "" -- "$F" --assert-level=none

# The resolver resolves only the values it stored when the flags disagree with the count; the
# checked build stops on the disagreement.
R="$(realpath "$1")/tests/fixture_std_logic_resolver"
if grep -q '^ZELK_SANITIZE:BOOL=ON' "$1/CMakeCache.txt"; then
  got_rc=0
  (cd "$work" && "$R" >/dev/null 2>"$work/err") || got_rc=$?
  check std_logic_resolver_count_checked $((got_rc == 0))
  grep -q '^resolved: 0 values stored of 1 announced$' "$work/err"
  check std_logic_resolver_count_checked_message $?
else
  expect std_logic_resolver_count 0 "fx:1:1:@0ms:(report note): resolved: Z" "" -- "$R"
fi

finish
