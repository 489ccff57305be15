#!/usr/bin/env bash
# std.textio write and read procedures on lines (fixture textio_ops): every write overload with
# justification, units and digits, justify and writeline, every read with its accepted and
# refused texts and the line it leaves, and the failure assertions of the reads without a
# success flag.
. "$(dirname "$0")/lib/check.sh"
NORM="$bt_strip"
F="$(realpath "$1")/tests/fixture_textio_ops"
at0() { sed 's/^/fx:1:1:@0ms:(report note): /'; }
body='../../src/std/v08/textio-body.vhdl'

# Lines: "write CASE: [text] bounds". A non-positive unit is reported twice and written in fs.
writes="$(at0 <<'OUT'
write int 5: [5] 1 to 1
write int min: [-2147483648] 1 to 11
write int 0: [0] 1 to 1
write int 12 right 5: [   12] 1 to 5
write string ab left 4: [ab  ] 1 to 4
write string abc field 2: [abc] 1 to 3
write true false: [true false] 1 to 10
write bit 1 char x: [1x ] 1 to 3
write bit_vector 1011: [1011] 1 to 4
write owrite hwrite 1011: [ 13  B] 1 to 6
write time 1500 ps: [1.5 ns] 1 to 6
write time 0 ns: [0 ns] 1 to 4
write time -12 ns: [-12 ns] 1 to 6
write time 90 sec in min: [1.5 min] 1 to 7
write time 10 min in min: [10 min] 1 to 6
write time 1 fs in ns: [0.000001 ns] 1 to 11
write time 2 sec in sec: [2 sec] 1 to 5
OUT
)
$body:326:5:@0ms:(assertion error): UNIT argument is not a unit name
$(at0 <<<'write time 3 ns in 2 ns: [1.5 ?] 1 to 5')
$body:293:7:@0ms:(assertion error): UNIT argument is not positive
$body:326:5:@0ms:(assertion error): UNIT argument is not a unit name
$(at0 <<OUT
write time 5 ns in 0 fs: [5000000 ?] 1 to 9
write real 1.5 digits 2: [1.50] 1 to 4
write real 1.5: [1.5] 1 to 3
write real 1.0e308 digits 20: [$(printf '1%0308d.%020d' 0 0)] 1 to 330
write real -0.0 digits 1 right 6: [  -0.0] 1 to 6
write append to 5 to 7: [abc7] 1 to 4
justify: [  abc] 1-5 [abc  ] 1-5 [abc] 7-9 [abc] 7-9
OUT
)
ab

$(at0 <<<'writeline: [] 1 to 0 / null')"

# Lines: "read CASE [text]: good VALUE | bad, [rest] bounds"; times in fs, reals as %g.
reads="$(at0 <<'OUT'
read character [ x]: good ' ', [x] 2 to 2
read character []: bad, [] 1 to 0
read bit [   ]: bad, [   ] 1 to 3
read bit [ 1x]: good 1, [x] 3 to 3
read bit [x1]: bad, [x1] 1 to 2
read bit_vector 4 [10 11]: bad, [10 11] 1 to 5
read bit_vector 4 [  1011_1]: good 1011, [_1] 7 to 8
read bit_vector 4 [101]: bad, [101] 1 to 3
read bit_vector 0 [xyz]: good , [xyz] 1 to 3
read boolean [  FALSE]: good false, [] 1 to 0
read boolean [True,]: good true, [,] 5 to 5
read boolean [tru]: bad, [tru] 1 to 3
read boolean [tRuEX]: good true, [X] 5 to 5
read boolean [fals]: bad, [fals] 1 to 4
read integer [ -12ab]: good -12, [ab] 5 to 6
read integer [42]: good 42, [] 1 to 0
read integer [   ]: bad, [] 1 to 0
read integer [-]: bad, [] 1 to 0
read integer [+7]: good 7, [] 1 to 0
read integer [1_000]: good 1000, [] 1 to 0
read integer [-2147483648]: good -2147483648, [] 1 to 0
read integer [-05]: good -5, [] 1 to 0
read integer [x1]: bad, [x1] 1 to 2
read integer [ -2_147_483_648x]: good -2147483648, [x] 16 to 16
read integer [1_0_]: good 10, [_] 4 to 4
read integer [1__0]: good 1, [__0] 2 to 4
read integer [_1]: bad, [_1] 1 to 2
read integer [-_1]: bad, [-_1] 1 to 3
read string 3 [abcd]: good abc, [d] 4 to 4
read string 3 [ab]: bad, [ab] 1 to 2
read string 1 [a]: good a, [] 1 to 0
read sread 10 [  hello world]: hello..... 5, [ world] 8 to 13
read sread 3 [hello]: hel 3, [lo] 4 to 5
read sread 1 [ab]: a 1, [b] 2 to 2
read sread 3 [   ]: ... 0, [] 4 to 3
read real [1.5]: good 1.5, [] 1 to 0
read real [ -2.5e3 ]: good -2500, [ ] 8 to 8
read real [1]: bad, [1] 1 to 1
read real [1.]: bad, [1.] 1 to 2
read real [.5]: bad, [.5] 1 to 2
read real [1.e5]: bad, [1.e5] 1 to 4
read real [1.5e]: bad, [1.5e] 1 to 4
read real [1.5e+ ]: bad, [1.5e+ ] 1 to 6
read real [1.5x]: good 1.5, [x] 4 to 4
read real [1.5E-2]: good 0.015, [] 1 to 0
read real [1_0.2_5e1_0]: good 1.025e+11, [] 1 to 0
read real [1.5_]: good 1.5, [_] 4 to 4
read real [1.5e1_]: good 15, [_] 6 to 6
read real [1__0.5]: bad, [1__0.5] 1 to 6
read real [1_.5]: bad, [1_.5] 1 to 4
read real [_1.5]: bad, [_1.5] 1 to 4
read real [1._5]: bad, [1._5] 1 to 4
read real [1.5e_1]: bad, [1.5e_1] 1 to 6
read real [1.5e+_1]: bad, [1.5e+_1] 1 to 7
read time [10 ns]: good 10000000 fs, [] 1 to 0
read time [ 1.5 us;]: good 1500000000 fs, [;] 8 to 8
read time [5 NS]: good 5000000 fs, [] 1 to 0
read time [2 sec]: good 2000000000000000 fs, [] 1 to 0
read time [2 se]: bad, [2 se] 1 to 4
read time [10ns]: bad, [10ns] 1 to 4
read time [5 nsx]: good 5000000 fs, [x] 5 to 5
read time [1e3 ps]: good 1000000 fs, [] 1 to 0
read time [0.05 ns]: good 50000 fs, [] 1 to 0
read time [5. ns]: bad, [5. ns] 1 to 5
read time [-3 ms]: good -3000000000000 fs, [] 1 to 0
read time [1.5 min]: good 90000000000000000 fs, [] 1 to 0
read time [5 n]: bad, [5 n] 1 to 3
read time [0.5 fs]: good 0 fs, [] 1 to 0
read time [1_000 ns]: good 1000000000 fs, [] 1 to 0
read time [1_0.5_0 ps]: good 10500 fs, [] 1 to 0
read time [1e1_0 fs]: good 10000000000 fs, [] 1 to 0
read time [5 ns_]: good 5000000 fs, [_] 5 to 5
read time [1__0 ns]: bad, [1__0 ns] 1 to 7
read time [1_ ns]: bad, [1_ ns] 1 to 5
read time [1._5 ns]: bad, [1._5 ns] 1 to 7
read time [1e_1 ns]: bad, [1e_1 ns] 1 to 7
read oread 6 [17]: good 001111, [] 1 to 0
read oread 6 [1_7]: good 001111, [] 1 to 0
read oread 6 [_17]: bad, [_17] 1 to 3
read oread 6 [1__7]: bad, [1__7] 1 to 4
read oread 4 [17]: good 1111, [] 1 to 0
read oread 2 [7]: bad, [7] 1 to 1
read oread 2 [3 x]: good 11, [ x] 2 to 3
read oread 3 [8]: bad, [8] 1 to 1
read hread 8 [ fF]: good 11111111, [] 1 to 0
read hread 8 [1G]: bad, [1G] 1 to 2
read hread 5 [1F]: good 11111, [] 1 to 0
read hread 5 [3F]: bad, [3F] 1 to 2
read descending: good 'y', [z] 1 downto 1 null: bad
reporting integer ok [42]: 42
OUT
)"

# Reads without a success flag that fail: the assertion, then the value left (the leftmost one
# for scalars). Table: message, line, reported value.
reporting=""
while IFS='|' read -r msg line value; do
  reporting+="$body:$line:5:@0ms:(assertion failure): $msg
$(at0 <<<"reporting $value")
"
done <<'TABLE'
character read failure|533|character []: 0
bit read failure|570|bit [x]: 0
bit_vector read failure|650|bit_vector [1x]: 00
boolean read failure|735|boolean [yes]: false
integer read failure|817|integer [x]: -2147483648
real read failure|969|real [1]: -1.79769e+308
string read failure|1280|string [a]: 00
time read failure|1241|time [1]: -9223372036854775808 fs
octal bit_vector read failure|1456|oread [9]: 000
hexa bit_vector read failure|1553|hread [g]: 0000
TABLE

expect textio_default 1 "$writes
$reads
$body:533:5:@0ms:(assertion failure): character read failure
P:error: assertion failed
in process .textio_ops(behav).p
P:error: simulation failed" "" -- "$F"

# A real whose text would be longer than any line: the new line's bound check, before anything
# is allocated.
expect textio_assert_level_none 1 "$writes
$reads
$reporting""P:error: bound check failure at $body:255
in process .textio_ops(behav).p
P:error: simulation failed" "" -- "$F" --assert-level=none

finish
