#!/usr/bin/env bash
# Hard input for the text procedures (fixture textio_hard): times, integers and reals at and
# beyond the ends of their ranges and with many digits, lines that end at integer'high or
# descend to integer'low, empty and malformed lines, long real writes, and a field that no line
# can take; under both --asserts policies.
. "$(dirname "$0")/lib/check.sh"
NORM="$bt_strip"
F="$(realpath "$1")/tests/fixture_textio_hard"
at0() { sed 's/^/fx:1:1:@0ms:(report note): /'; }
body='../../src/std/v08/textio-body.vhdl'
hi='2147483647'
lo='-2147483648'

# "read CASE [text] bounds: good VALUE | bad, [rest] bounds"; times in fs, reals as %.17g.
# Out of range is bad and leaves the line; every line used up is an empty line 1 to 0, also
# when it ended at an end of the integer range.
reads="$(at0 <<OUT
read time [10000000000 fs] 1 to 14: good 10000000000 fs, [] 1 to 0
read time [1e-10 sec] 1 to 9: good 100000 fs, [] 1 to 0
read time [0.0000000000...000001e38 hr (46 chars)] 1 to 46: good 3600000000000000000 fs, [] 1 to 0
read time [2.5 hr] 1 to 6: good 9000000000000000000 fs, [] 1 to 0
read time [9223372036854775807 fs] 1 to 22: good 9223372036854775807 fs, [] 1 to 0
read time [-9223372036854775808 fs] 1 to 23: good -9223372036854775808 fs, [] 1 to 0
read time [1e-4294967296 ns] 1 to 16: good 0 fs, [] 1 to 0
read time [0e99 hr] 1 to 7: good 0 fs, [] 1 to 0
read time [1.5e-3 fs] 1 to 9: good 0 fs, [] 1 to 0
read time [9223372036854775808 fs] 1 to 22: bad, [9223372036854775808 fs] 1 to 22
read time [3 hr] 1 to 4: bad, [3 hr] 1 to 4
read time [5 hr] 1 to 4: bad, [5 hr] 1 to 4
read time [2.9 hr] 1 to 6: bad, [2.9 hr] 1 to 6
read time [1000 hr] 1 to 7: bad, [1000 hr] 1 to 7
read time [9223372 sec] 1 to 11: bad, [9223372 sec] 1 to 11
read time [1e4294967296 ns] 1 to 15: bad, [1e4294967296 ns] 1 to 15
read time [12345678901234567890123 fs] 1 to 26: bad, [12345678901234567890123 fs] 1 to 26
read time [] 1 to 0: bad, [] 1 to 0
read time [ns] 1 to 2: bad, [ns] 1 to 2
read time [5 ns] 2147483644 to $hi: good 5000000 fs, [] 1 to 0
read time [5 ns] -2147483645 downto $lo: good 5000000 fs, [] 1 to 0
read integer [2147483647] 1 to 10: good 2147483647, [] 1 to 0
read integer [-2147483648] 1 to 11: good -2147483648, [] 1 to 0
read integer [000000000000000000042] 1 to 21: good 42, [] 1 to 0
read integer [2147483648] 1 to 10: bad, [2147483648] 1 to 10
read integer [-2147483649] 1 to 11: bad, [-2147483649] 1 to 11
read integer [99999999999 ] 1 to 12: bad, [99999999999 ] 1 to 12
read integer [] 1 to 0: bad, [] 1 to 0
read integer [+] 1 to 1: bad, [] 1 to 0
read integer [42] 2147483646 to $hi: good 42, [] 1 to 0
read real [3000000000.0] 1 to 12: good 3000000000, [] 1 to 0
read real [4.9e-324] 1 to 8: good 4.9406564584124654e-324, [] 1 to 0
read real [2.4703282292062328e-324] 1 to 23: good 4.9406564584124654e-324, [] 1 to 0
read real [1.7976931348623158e308] 1 to 22: good 1.7976931348623157e+308, [] 1 to 0
read real [0.3333333333...333333333333 (82 chars)] 1 to 82: good 0.33333333333333331, [] 1 to 0
read real [9007199254740995.0] 1 to 18: good 9007199254740996, [] 1 to 0
read real [1.0e309] 1 to 7: bad, [1.0e309] 1 to 7
read real [-1.0e309 x] 1 to 10: bad, [-1.0e309 x] 1 to 10
read real [] 1 to 0: bad, [] 1 to 0
read real [1.5e+] 1 to 5: bad, [1.5e+] 1 to 5
read real [1.5] 2147483645 to $hi: good 1.5, [] 1 to 0
read real [1.5] -2147483646 downto $lo: good 1.5, [] 1 to 0
read character [x] $hi to $hi: good 'x', [] 1 to 0
read boolean [true] 2147483644 to $hi: good true, [] 1 to 0
read bit_vector 4 [1011] 2147483644 to $hi: good 1011, [] 1 to 0
read bit_vector 4 [] 1 to 0: bad, [] 1 to 0
read string 3 [abc] 2147483645 to $hi: good abc, [] 1 to 0
read string 3 [abc] -2147483646 downto $lo: good abc, [] 1 to 0
read string 3 [] 1 to 0: bad, [] 1 to 0
read sread 5 [ab] 2147483646 to $hi: ab... 2, [] 1 to 0
read oread 6 [17] 2147483646 to $hi: good 001111, [] 1 to 0
read oread 6 [] 1 to 0: bad, [] 1 to 0
read hread 8 [fF] 2147483646 to $hi: good 11111111, [] 1 to 0
read hread 8 [f_] 1 to 2: bad, [f_] 1 to 2
read std_ulogic [H] $hi to $hi: good H, [] 1 to 0
read std_ulogic [] 1 to 0: bad, [] 1 to 0
read std_ulogic_vector 4 [10XZ] 2147483644 to $hi: good 10XZ, [] 1 to 0
read std_ulogic_vector 4 [10X] 1 to 3: bad, [] 1 to 0
read std_ulogic oread 6 [7Z] 2147483646 to $hi: good 111ZZZ, [] 1 to 0
read std_ulogic hread 8 [aX] -2147483647 downto $lo: good 1010XXXX, [] 1 to 0
read std_ulogic hread 8 [] 1 to 0: bad, [] 1 to 0
OUT
)"

# Long texts show their first and last twelve characters and their length: 1.0e308 in fixed
# point is 309 digits, the point and the fraction digits; 5e-324 has its shortest digit 5 at
# the 324th place; times in hr keep digits down to 36 fs.
writes="$(at0 <<'OUT'
write real 1.0e308 digits 11: [100000000000....00000000000 (321 chars)] 1 to 321
write real -1.5 digits 1000: [-1.500000000...000000000000 (1003 chars)] 1 to 1003
write real 1.0 digits 100000: [1.0000000000...000000000000 (100002 chars)] 1 to 100002
write real 5e-324 digits 330 field 400: [            ...000005000000 (400 chars)] 1 to 400
write time high in fs: [9223372036854775807 fs] 1 to 22
write time low in ns: [-9223372036854.775808 ns] 1 to 24
write time high in hr: [2.56204778801521550 hr] 1 to 22
write integer low field 12: [ -2147483648] 1 to 12
write std_ulogic_vector UX01ZWLH-: [ UX01ZWLH-] 1 to 10
OUT
)"

expect textio_hard_default 1 "$reads
$writes
$body:817:5:@0ms:(assertion failure): integer read failure
P:error: assertion failed
in process .textio_hard(behav).p
P:error: simulation failed" "" -- "$F"

# Without assertions the reporting reads go on with the leftmost values, and the field of
# integer'high on a line of two characters is refused before any allocation.
expect textio_hard_asserts_disabled 1 "$reads
$writes
$(at0 <<'OUT'
reporting integer: -2147483648, [2147483648] 1 to 10
reporting time: -9223372036854775808 fs, [3 hr] 1 to 4
OUT
)
P:error: bound check failure at $body:255
in process .textio_hard(behav).p
P:error: simulation failed" "" -- "$F" --asserts=disable

finish
