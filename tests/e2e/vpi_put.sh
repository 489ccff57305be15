#!/usr/bin/env bash
# VPI forces: every put format on signals and ports of the real design while it is held in reset
# (before 100 ns, so its checks stay quiet), values read back in both served formats once the
# force has been applied, the notices of the formats not served, and vectors of a fixture.
. "$(dirname "$0")/lib/check.sh"
B="$(realpath "$1")/test_spi_link1"
F="$(realpath "$1")/tests/fixture_vpi_vectors"
L="$(realpath "$1")/tests/vpi"
z24=000000000000000000000000

# 10 ns: din "zz10" (right-aligned, '0' on the left), out port m.state 5 on its driving value,
# miso "1"; a put is not seen before the update of its cycle.
# 20 ns: din -1, in port m.en "h", miso "00" (the extra leading zero dropped), signal state
# 100 on its effective value while m.state still drives the forced 5.
# 30 ns: a put with the release flag gives din back to its driver (the value "u1" is not read);
# unserved formats change nothing, and a get in one keeps the format and gives a null value (no
# scalar, vpiUndefined, for vpiScalarVal of a vector); a put on a module is refused, and it reads
# null and -1, both refused; get_time with a handle fails.
# 40 ns: two forces of din in one cycle, the later one ("001001011" less its leading zero) stays;
# natural state -1 is refused (state keeps its forced 100); the empty text forces '0'.
# 50 ns: m.miso "x"; the miso event routine puts din 90, applied in a further cycle at 50 ns.
# 92 ns: out port m.dout "zz10" forces the driving value, which the signal dout then reads.
put_out="put: 0 ns din=00000000 (0)
put: 0 ns state=${z24}00000000 (0)
put: 10 ns din=00000000 (0)
put: din event at 10 ns 0000ZZ10
put: miso event at 10 ns 1
put: 10 ns din=0000ZZ10 (2)
put: 10 ns m.din=0000ZZ10 (2)
put: 10 ns state=${z24}00000101 (5)
put: 10 ns m.state=${z24}00000101 (5)
put: 10 ns miso=1 (1)
put: din event at 20 ns 11111111
put: miso event at 20 ns 0
put: 20 ns din=11111111 (255)
put: 20 ns m.en=H (1)
put: 20 ns en=H (1)
put: 20 ns miso=0 (0)
put: 20 ns state=${z24}01100100 (100)
put: 20 ns m.state=${z24}00000101 (5)
put: 30 ns format kept, null value 13 of 13
put: module str null int -1
put: time with handle 7 7
put: din event at 30 ns 00000000
put: 30 ns din=00000000 (0)
put: din event at 40 ns 01001011
put: 40 ns din=01001011 (75)
put: 40 ns state=${z24}01100100 (100)
put: 40 ns en=0 (0)
put: miso event at 50 ns X
put: din event at 50 ns 01011010
put: 50 ns din=01011010 (90)
put: 50 ns miso=X (0)
put: 92 ns m.dout=0000ZZ10 (2)
put: 92 ns dout=0000ZZ10 (2)
put: finish 1 at 95 ns"
# unserved FN SCALAR: the notices of the formats FN does not serve for din, SCALAR that of
# vpiScalarVal (served for one-bit signals only).
unserved() {
  local fn=$1
  printf '%s\n' "$fn: vpiNet, vpiOctStrVal" "$fn: vpiNet, vpiDecStrVal" "$fn: vpiNet, vpiHexStrVal" \
    "$fn: $2" "$fn: vpiRealVal" "$fn: vpiStringVal" "$fn: vpiVectorVal" \
    "$fn: vpiStrengthVal" "$fn: vpiTimeVal" "$fn: vpiObjTypeVal" \
    "$fn: unknown mFormat" "$fn: unknown mFormat" "$fn: unknown mFormat"
}
put_err="loading VPI module '$L/vpi_put.so'
VPI module loaded!
$(unserved vpi_put_value "vpiScalarVal on an object that is not one bit")
$(unserved vpi_get_value "vpiScalarVal of an object that is not one bit")
vpi_put_value: not a signal or port
vpi_put_value: not a signal or port
vpi_get_value: vpiBinStrVal, unknown mType
vpi_get_value: vpiIntVal, unknown mType
vpi_get_time: unhandled
vpi_put_value: value out of range"
expect vpi_put_formats 0 "$put_out" "$put_err" -- "$B" --vpi="$L/vpi_put.so"

# v4 is std_logic_vector(3 downto 0) := "0X1H", v40 std_logic_vector(39 downto 0), c of type
# colour (red, green, blue) := green, g a natural generic (3) whose puts are refused, k a natural
# constant. Integers beyond 32 digits repeat the sign bit; vpiIntVal of a vector keeps its last
# 32 digits. Positions of c past blue are refused, whole: 3, 258 and -254 at 10 ns, the text 11
# at 30 ns; the text 100000000 is wider than c's 8 digits.
z37=0000000000000000000000000000000000000
v40_zero=${z37}000
v40_ones=1111111111111111111111111111111111111111
g3="vec: %s ns g=${z24}00000011 (3)"
c1="vec: %s ns c=00000001 (1)"
c2="vec: %s ns c=00000010 (2)"
vec_out="vec: types 36 36 41, v40 size 40 left 39
vec: full names vecs.g vecs.k vecs.v4
vec: 0 ns v4=0X1H (3)
vec: 0 ns v40=$v40_zero (0)
$(printf "$c1" 0)
$(printf "$g3" 0)
vec: 10 ns v4=0101 (5)
vec: 10 ns v40=$v40_ones (-1)
$(printf "$c1" 10)
$(printf "$g3" 10)
vec: 20 ns v4=0001 (1)
vec: 20 ns v40=$v40_zero (0)
$(printf "$c2" 20)
$(printf "$g3" 20)
vec: 30 ns v4=ZZ10 (2)
vec: 30 ns v40=${z37}1X0 (4)
$(printf "$c2" 30)
$(printf "$g3" 30)
vec: 40 ns v4=00U1 (1)
vec: 40 ns v40=111111111${z24}0000000 (-2147483648)
vec: 40 ns c=00000000 (0)
$(printf "$g3" 40)
vec: finish 1"
expect vpi_put_vectors 0 "$vec_out" "loading VPI module '$L/vpi_put_vec.so'
VPI module loaded!
vpi_put_value: not a signal or port
vpi_put_value: not a signal or port
$(printf 'vpi_put_value: value out of range\n%.0s' 1 2 3 4)
vpi_put_value: value wider than the object" -- "$F" --vpi="$L/vpi_put_vec.so"

finish
