#!/usr/bin/env bash
# Top-level generic overrides (-gNAME=VALUE) on the generics fixture: values that take effect,
# every refusal, and the check of a generic that has no default.
. "$(dirname "$0")/lib/check.sh"
G="$(realpath "$1")/tests/fixture_generics"

line='generics.vhd:15:5:@0ms:(report note): '
elab_failed='P:error: error during elaboration'

expect generics_defaults 0 "${line}verbose=false mode=red tone=orange width=8 slot=5 label=\"none\"(1 to 4) title=\"abc\"(1 to 3) rev=\"q\"(100 downto 100) code=\"x\"(1 to 1)" "" \
  -- "$G" -gtitle=abc
# Names are matched lower-cased; enumeration literals in any case and with blanks around them;
# the later of two overrides of one generic stays; arrays take their index subtype's left bound
# and direction.
expect generics_overrides 0 "${line}verbose=true mode=blue tone=yellow width=2147483647 slot=2 label=\"cd\"(1 to 2) title=\"t\"(1 to 1) rev=\"xyz\"(100 downto 98) code=\" k \"(1 to 3)" "" \
  -- "$G" -gVERBOSE=true "-gmode= BLUE " -gtone=yellow -gWidth=16#7FFF_FFFF# -gslot=2 -glabel=ab -glabel=cd -gtitle=t \
  -grev=xyz "-gcode= k "
expect generics_integer_forms 0 "${line}verbose=false mode=red tone=orange width=1000 slot=7 label=\"none\"(1 to 4) title=\"\"(1 to 0) rev=\"q\"(100 downto 100) code=\"x\"(1 to 1)" "" \
  -- "$G" -gwidth=1E3 -gslot=+7 -gtitle=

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
)
for r in "${refusals[@]}"; do
  opt=${r%%|*}
  msg=${r#*|}
  expect "generics_refused_bad(${opt%%=*}: $msg)" 1 "P:error: $msg
$elab_failed" "" -- "$G" "-g$opt" -gtitle=abc
done

# A right bound past the last integer is refused; one that reaches it is taken.
expect generics_array_at_last_index 0 "${line}verbose=false mode=red tone=orange width=8 slot=5 label=\"none\"(1 to 4) title=\"abc\"(1 to 3) rev=\"q\"(100 downto 100) code=\"x\"(1 to 1)" "" \
  -- "$G" -gtail=ab -gtitle=abc

# A value that fills its index subtype is taken: rev's index is integer range 100 downto 0.
rev101=$(printf 'r%.0s' $(seq 1 101))
expect generics_array_fills_index 0 "${line}verbose=false mode=red tone=orange width=8 slot=5 label=\"none\"(1 to 4) title=\"abc\"(1 to 3) rev=\"$rev101\"(100 downto 0) code=\"x\"(1 to 1)" "" \
  -- "$G" "-grev=$rev101" -gtitle=abc

# A long value is stored and reported whole.
long=$(printf 'x%.0s' $(seq 1 500))
expect generics_long_string 0 "${line}verbose=false mode=red tone=orange width=8 slot=5 label=\"none\"(1 to 4) title=\"$long\"(1 to 500) rev=\"q\"(100 downto 100) code=\"x\"(1 to 1)" "" \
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
