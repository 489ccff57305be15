#!/usr/bin/env bash
# ieee.std_logic_1164 beyond the logic operators (fixture std_logic_text): sll, srl, rol and ror;
# the run time's matching operators with their '-' and length assertions; to_ostring and
# to_hstring; write, owrite and hwrite; read, oread and hread in both forms with every message;
# the index check of to_ostring on an empty vector; and the stack-allocation limit of
# to_hstring on a long vector (fixture std_logic_big).
. "$(dirname "$0")/lib/check.sh"
NORM="$bt_strip"
F="$(realpath "$1")/tests/fixture_std_logic_text"
at0() { sed 's/^/fx:1:1:@0ms:(report note): /'; }
body='../../src/ieee2008/std_logic_1164-body'

# Amounts 1, -1, 0, 4, 5 and the lowest integer on 1011, then 1011 declared 7 downto 4 by 1,
# UZ-1 by 1, and an empty vector by 3 for the shifts.
b='1 to 4'
shifts="$(at0 <<OUT
sll: 0110 $b 0101 $b 1011 $b 0000 $b 0000 $b 0000 $b | down 0110 $b | UZ-1 Z-10 $b | empty  1 to 0
srl: 0101 $b 0110 $b 1011 $b 0000 $b 0000 $b 0000 $b | down 0101 $b | UZ-1 0UZ- $b | empty  1 to 0
rol: 0111 $b 1101 $b 1011 $b 1011 $b 0111 $b 1011 $b | down 0111 $b | UZ-1 Z-1U $b
ror: 1101 $b 0111 $b 1011 $b 1011 $b 1101 $b 1011 $b | down 1101 $b | UZ-1 1UZ- $b
OUT
)"

# The two tables of the matching operators, rows U X 0 1 Z W L H -; the other four operators
# follow from them through not and or.
eq_table='UUUUUUUU1 UXXXXXXX1 UX10XX101 UX01XX011 UXXXXXXX1 UXXXXXXX1 UX10XX101 UX01XX011 111111111'
lt_table='UUUUUUUUX UXXXXXXXX UX01XX01X UX00XX00X UXXXXXXXX UXXXXXXXX UX01XX01X UX00XX00X XXXXXXXXX'
matching=$(awk -v eq="$eq_table" -v lt="$lt_table" '
  function not(c) { return c == "0" ? "1" : c == "1" ? "0" : c }
  function or(a, b) { return (a == "1" || b == "1") ? "1" : (a == "U" || b == "U") ? "U" : (a == "0" && b == "0") ? "0" : "X" }
  BEGIN {
    split(eq, E, " "); split(lt, T, " "); lit = "UX01ZWLH-"
    for (r = 1; r <= 9; r++) { row = ""; for (c = 1; c <= 9; c++) row = row substr(E[r], c, 1); print "?= " substr(lit, r, 1) ":" row }
    for (r = 1; r <= 9; r++) { row = ""; for (c = 1; c <= 9; c++) row = row not(substr(E[r], c, 1)); print "?/= " substr(lit, r, 1) ":" row }
    split("?< ?<= ?> ?>=", ops, " ")
    for (o = 1; o <= 4; o++)
      for (r = 1; r <= 8; r++) {
        row = ""
        for (c = 1; c <= 8; c++) {
          l = substr(T[r], c, 1); le = or(l, substr(E[r], c, 1))
          row = row (o == 1 ? l : o == 2 ? le : o == 3 ? not(le) : not(l))
        }
        print ops[o] " " substr(lit, r, 1) ":" row
      }
  }' | at0)
dc="std_logic_1164:58:3:@0ms:(assertion error): STD_LOGIC_1164: '-' operand for matching ordering operator"
len="std_logic_1164:58:3:@0ms:(assertion error): parameters of '?=' array operator are not of the same length"
matching+="
$dc
$dc
$(at0 <<<"?< with '-': XX")
$dc
$dc
$(at0 <<<"?<= with '-': 11")
$dc
$dc
$(at0 <<<"?> with '-': 00")
$dc
$dc
$(at0 <<'OUT'
?>= with '-': XX
array 01- 0H1: 10
array 01 0X: XX
array U0 01: 01
array  : 10
OUT
)
$len
$len
$(at0 <<<'array 01 010: 01')"

text_io="$(at0 <<'OUT'
to_ostring: 15 1 to 2 Z5 1 to 2 ZZ 1 to 2 X 1 to 1 3 1 to 1 X 1 to 1 5 1 to 1
to_hstring: 15 1 to 2 A 1 to 1 ZF 1 to 2 X 1 to 1 Z 1 to 1 | 35 1 to 2 / 35 1 to 2
write: [  10ZU 1A Z5] 1 to 12
read std_ulogic [  	H more]: good H, [ more] 5 to 9
read std_ulogic [h]: bad U, [] 1 to 0
read std_ulogic []: bad U, [] 1 to 0
read vector 4 [10_1Z]: good 101Z, [] 1 to 0
read vector 4 [_1011]: bad UUUU, [1011] 2 to 5
read vector 4 [1__0]: bad UUUU, [0] 4 to 4
read vector 4 [101]: bad UUUU, [] 1 to 0
read vector 4 [1011x]: good 1011, [x] 5 to 5
read vector 4 [1a11]: bad UUUU, [11] 3 to 4
read vector 0 [  x]: good , [x] 3 to 3
read oread 6 [7_5]: good 111101, [] 1 to 0
read oread 2 [3]: good 11, [] 1 to 0
read oread 2 [7]: bad UU, [] 1 to 0
read oread 2 [X]: good XX, [] 1 to 0
read oread 3 [8]: bad UUU, [] 1 to 0
read oread 3 [x]: bad UUU, [] 1 to 0
read oread 6 [_1]: bad UUUUUU, [1] 2 to 2
read oread 6 [1]: bad UUUUUU, [] 1 to 0
read hread 8 [aF]: good 10101111, [] 1 to 0
read hread 4 [z]: bad UUUU, [] 1 to 0
read hread 4 [Z]: good ZZZZ, [] 1 to 0
read hread 8 [1__2]: bad UUUUUUUU, [2] 4 to 4
read null: bad U
OUT
)"

# The reporting forms. Table: kind (report or assertion), line:column, message, then the case
# and the value left. Under --ieee-asserts=disable the assertion rows print no message.
table='report|1199:7|STD_LOGIC_1164.READ(STD_ULOGIC) End of string encountered|std_ulogic []: U
report|1204:7|STD_LOGIC_1164.READ(STD_ULOGIC) Error: Character '"'h'"' read, expected STD_ULOGIC literal.|std_ulogic [h]: U
report|1227:11|STD_LOGIC_1164.READ(STD_ULOGIC_VECTOR) End of string encountered|vector []: UU
report|1233:13|STD_LOGIC_1164.READ(STD_ULOGIC_VECTOR) String begins with an "_"|vector [_1]: UU
report|1237:13|STD_LOGIC_1164.READ(STD_ULOGIC_VECTOR) Two underscores detected in input string "__"|vector [1__0]: UU
report|1245:11|STD_LOGIC_1164.READ(STD_ULOGIC_VECTOR) Error: Character '"'h'"' read, expected STD_ULOGIC literal.|vector [1h]: UU
report|1378:11|STD_LOGIC_1164.OREAD End of string encountered|oread []: UUU
report|1384:13|STD_LOGIC_1164.OREAD String begins with an "_"|oread [_1]: UUUUUU
report|1388:13|STD_LOGIC_1164.OREAD Two underscores detected in input string "__"|oread [1__2]: UUUUUU
report|1408:9|STD_LOGIC_1164.OREAD Vector truncated|oread [7]: UU
assertion|1298:9|STD_LOGIC_1164.OREAD Error: Read a '"'8'"', expected an Octal character (0-7).|oread [8]: UUU
report|1521:11|STD_LOGIC_1164.HREAD End of string encountered|hread []: UUUU
report|1528:13|STD_LOGIC_1164.HREAD String begins with an "_"|hread [_1]: UUUUUUUU
report|1532:13|STD_LOGIC_1164.HREAD Two underscores detected in input string "__"|hread [1__2]: UUUUUUUU
report|1552:9|STD_LOGIC_1164.HREAD Vector truncated|hread [F]: UUU
assertion|1441:9|STD_LOGIC_1164.HREAD Error: Read a '"'g'"', expected a Hex character (0-F).|hread [g]: UUUU'
reporting() {
  while IFS='|' read -r kind where msg rest; do
    [ "$kind" = assertion ] && [ "${1:-}" = quiet ] || echo "$body:$where:@0ms:($kind error): $msg"
    echo "fx:1:1:@0ms:(report note): reporting $rest"
  done <<<"$table"
}

ending="P:error: index (3) out of bounds (3 downto 4) at $body:1028
in process .std_logic_text(behav).p
P:error: simulation failed"

expect std_logic_text_default 1 "$shifts
$matching
$text_io
$(reporting)
$ending" "" -- "$F"

# The IEEE assertions (matching operators, bad digits) are silenced; the reports stay.
expect std_logic_text_ieee_asserts_disabled 1 "$shifts
$(printf '%s\n' "$matching" | grep -v 'std_logic_1164:58:3')
$text_io
$(reporting quiet)
$ending" "" -- "$F" --ieee-asserts=disable

# to_hstring and to_ostring of 32768 elements: the padded copy, a local array of 32768 or 32769
# bytes, is offered to the stack-allocation limit.
BIG="$(realpath "$1")/tests/fixture_std_logic_big"
expect std_logic_big_default 0 "$(at0 <<<'to_hstring 8192, to_ostring 10923')" "" -- "$BIG"
expect std_logic_big_stack_limit_bad 1 "P:error: declaration of a too large object (32 kB > --max-stack-alloc=4 kB)
in process .std_logic_big(behav).p
P:error: simulation failed" "" -- "$BIG" --max-stack-alloc=4

finish
