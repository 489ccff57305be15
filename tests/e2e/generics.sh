#!/usr/bin/env bash
# Top-level generic overrides (-gNAME=VALUE) on the generics fixture: values that take effect,
# every refusal, and the check of a generic that has no default.
. "$(dirname "$0")/lib/check.sh"
G="$(realpath "$1")/tests/fixture_generics"
# Values hold Latin-1 bytes: text is compared byte for byte.
export LC_ALL=C

line='generics.vhd:15:5:@0ms:(report note): '
elab_failed='P:error: error during elaboration'

expect generics_defaults 0 "${line}verbose=false mode=red tone=orange width=8 slot=5 label=\"none\"(1 to 4) title=\"abc\"(1 to 3) rev=\"q\"(100 downto 100) code=\"x\"(1 to 1) letter='a'" "" \
  -- "$G" -gtitle=abc
# Names are matched lower-cased; enumeration literals in any case and with blanks around them;
# the later of two overrides of one generic stays; arrays take their index subtype's left bound
# and direction.
expect generics_overrides 0 "${line}verbose=true mode=blue tone=yellow width=2147483647 slot=2 label=\"cd\"(1 to 2) title=\"t\"(1 to 1) rev=\"xyz\"(100 downto 98) code=\" k \"(1 to 3) letter='a'" "" \
  -- "$G" -gVERBOSE=true "-gmode= BLUE " -gtone=yellow -gWidth=16#7FFF_FFFF# -gslot=2 -glabel=ab -glabel=cd -gtitle=t \
  -grev=xyz "-gcode= k "
expect generics_integer_forms 0 "${line}verbose=false mode=red tone=orange width=1000 slot=7 label=\"none\"(1 to 4) title=\"\"(1 to 0) rev=\"q\"(100 downto 100) code=\"x\"(1 to 1) letter='a'" "" \
  -- "$G" -gwidth=1E3 -gslot=+7 -gtitle=

# Latin-1: each byte of a value is one character; the graphic ones from 160 up are character
# literals (a UTF-8 "é" is the two characters 'Ã' and '©'); the no-break space is a blank around
# an enumeration literal but a character inside quotes; a character literal keeps its case; the
# controls 128 to 159 are identifiers, named in any case.
nbsp=$'\xa0' e_acute=$'\xe9' y_uml=$'\xff' a_tilde_cap=$'\xc3' copyright=$'\xa9' a_grave_cap=$'\xc0'
e_acute_cap=$'\xc9'
expect generics_latin1 0 "${line}verbose=false mode=blue tone=orange width=8 slot=5 label=\"${e_acute}${nbsp}${y_uml}\"(1 to 3) title=\"${a_tilde_cap}${copyright}\"(1 to 2) rev=\"q\"(100 downto 100) code=\"${a_grave_cap}\"(1 to 1) letter='${e_acute_cap}'" "" \
  -- "$G" "-glabel=${e_acute}${nbsp}${y_uml}" "-gtitle=${a_tilde_cap}${copyright}" "-gmode=${nbsp}blue${nbsp}" "-gcode=${a_grave_cap}" "-gletter='${e_acute_cap}'"
expect generics_latin1_nbsp_literal 0 "${line}verbose=false mode=red tone=orange width=8 slot=5 label=\"none\"(1 to 4) title=\"abc\"(1 to 3) rev=\"q\"(100 downto 100) code=\"x\"(1 to 1) letter='${nbsp}'" "" \
  -- "$G" -gtitle=abc "-gletter='${nbsp}'"
expect generics_latin1_control_name 0 "${line}verbose=false mode=red tone=orange width=8 slot=5 label=\"none\"(1 to 4) title=\"abc\"(1 to 3) rev=\"q\"(100 downto 100) code=\"x\"(1 to 1) letter=c133" "" \
  -- "$G" -gtitle=abc "-gletter= C133 "

# Refusals: "NAME=VALUE" then the expected diagnostic.
refusals=(
  "foo=1|cannot find in top entity generic 'foo'"
  "hidden=true|cannot find in top entity generic 'hidden'"
  "width=-1|value not in range for generic 'width'"
  "width=4294967296|value not in range for generic 'width'"
  "slot=8|value not in range for generic 'slot'"
  "slot=1|value not in range for generic 'slot'"
  "tone=blue|value not in range for generic 'tone'"
  "matrix=ab|multi-dimension array not supported for override of generic 'matrix'"
  "cnames=ab|non Integer array index not supported for override of generic 'cnames'"
  "bits=01|non enumerated element type not supported for override of generic 'bits'"
  "label=a	b|invalid character for override of generic 'label'"
  "tail=abc|value not in range for generic 'tail'"
  "rev=$(printf 'r%.0s' $(seq 1 102))|value not in range for generic 'rev'"
  "odd=x|unhandled type for generic override of 'odd'"
  "delay=5|unhandled type for generic override of 'delay'"
  "ratio=1|unhandled type for generic override of 'ratio'"
  "mode=purple|'value: 'purple' not in enumeration 'colour'"
  "mode=  |'value: empty string"
  "width=12x|'value: missing digit"
  "width=1e-3|'value: negativ exponent not allowed"
  "width=16#FF|'value: incorrect or missing sign number"
  "width=12 x|'value: trailing characters after blank"
  "width=1__0|'value: incorrect underscore"
  "width=16#F_#|'value: incorrect underscore"
  "width=1e_1|'value: incorrect underscore"
  "label=a"$'\x85'"b|invalid character for override of generic 'label'"
  "title="$'\x80'"|invalid character for override of generic 'title'"
  "rev="$'\x9f'"|invalid character for override of generic 'rev'"
  "letter='"$'\x85'"'|'value: ''"$'\x85'"'' not in enumeration 'character'"
  "letter="$'\xe9'"|'value: '"$'\xe9'"' not in enumeration 'character'"
  "letter=c160|'value: 'c160' not in enumeration 'character'"
)
for r in "${refusals[@]}"; do
  opt=${r%%|*}
  msg=${r#*|}
  expect "generics_refused_bad(${opt%%=*}: $msg)" 1 "P:error: $msg
$elab_failed" "" -- "$G" "-g$opt" -gtitle=abc
done

# A right bound past the last integer is refused; one that reaches it is taken.
expect generics_array_at_last_index 0 "${line}verbose=false mode=red tone=orange width=8 slot=5 label=\"none\"(1 to 4) title=\"abc\"(1 to 3) rev=\"q\"(100 downto 100) code=\"x\"(1 to 1) letter='a'" "" \
  -- "$G" -gtail=ab -gtitle=abc

# A value that fills its index subtype is taken: rev's index is integer range 100 downto 0.
rev101=$(printf 'r%.0s' $(seq 1 101))
expect generics_array_fills_index 0 "${line}verbose=false mode=red tone=orange width=8 slot=5 label=\"none\"(1 to 4) title=\"abc\"(1 to 3) rev=\"$rev101\"(100 downto 0) code=\"x\"(1 to 1) letter='a'" "" \
  -- "$G" "-grev=$rev101" -gtitle=abc

# A long value is stored and reported whole.
long=$(printf 'x%.0s' $(seq 1 500))
expect generics_long_string 0 "${line}verbose=false mode=red tone=orange width=8 slot=5 label=\"none\"(1 to 4) title=\"$long\"(1 to 500) rev=\"q\"(100 downto 100) code=\"x\"(1 to 1) letter='a'" "" \
  -- "$G" "-gtitle=$long"

expect generics_required_bad 1 "P:error: top-level generic 'title' must be overriden (use -gGEN=VAL)
$elab_failed" "" -- "$G"
expect generics_unknown_bad 1 "P:error: cannot find in top entity generic 'foo'
$elab_failed" "" -- "$G" -gfoo=1
expect generics_unknown_expect_failure 0 "P:error: cannot find in top entity generic 'foo'
$elab_failed" "" -- "$G" --expect-failure -gfoo=1

# The design under simulation: its top entity declares no generic.
B="$(realpath "$1")/test_spi_link1"
expect generics_design_has_none_bad 1 "P:error: cannot find in top entity generic 'width'
$elab_failed" "" -- "$B" -gWIDTH=8

finish
