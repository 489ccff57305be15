#!/usr/bin/env bash
# The manual held against the executable: every option docs/options.md names is one the option
# parser knows, every option --help lists is in docs/options.md, the dump table of docs/outputs.md
# says which dump options go together and what each writes, and what the README's "What it does
# not do" says is refused or given is what the run does. Each claim is read from the page itself,
# so that a page and the executable that part ways fail here.
. "$(dirname "$0")/lib/check.sh"
B="$(realpath "$1")/test_spi_link1"
L="$(realpath "$1")/tests/vpi"
root="$(dirname "$0")/../.."
options_md="$root/docs/options.md"
outputs_md="$root/docs/outputs.md"
readme="$root/README.md"

# The name of an option as written on a page: the text before "=" or "[".
option_name() { local o=${1%%=*}; echo "${o%%[*}"; }

# --- docs/options.md: each option, given as the page writes it (placeholders for values), is
# taken by the parser: whatever it then says of its value, never an unknown option ---
documented=$(grep -oE '`-[^` ]+`' "$options_md" | tr -d '`' | grep -vx -- '--' | sort -u)
[ -n "$documented" ]
check docs_options_found $?
while IFS= read -r opt; do
  (cd "$work" && timeout 20 "$B" "$opt" --stop-time=0ns) >"$work/opt.out" 2>&1 </dev/null
  name=$(option_name "$opt")
  ! grep -q "unknown run option" "$work/opt.out"
  check "docs_option_known_$name" $?
done <<<"$documented"
documented_names=$(while IFS= read -r opt; do option_name "$opt"; done <<<"$documented" | sort -u)

# --- --help: each option it lists is on the page ---
"$B" --help >"$work/help" 2>&1
check docs_help_runs $?
while IFS= read -r opt; do
  name=$(option_name "$opt")
  grep -qx -- "$name" <<<"$documented_names"
  check "docs_help_option_documented_$name" $?
done < <(grep -oE '^ +-[^ ,]+(, -[a-z])?' "$work/help" | tr ',' '\n' | tr -d ' ')

# --- docs/outputs.md: the dump table. Each pair of dump options in one run is refused, the later
# one named, exactly when a row says "not with" the other; otherwise both files are written, each
# in its format, read back by tools of its own (gzip, fst2vcd) ---
dumps=$(grep -E '^\| `--[a-z]+=FILE` \|' "$outputs_md")
[ "$(wc -l <<<"$dumps")" = 4 ]
check docs_dump_table_rows $?
# written OPTION FILE: FILE holds the format its row names.
written() {
  local format
  format=$(grep -F "| \`$1=FILE\` |" <<<"$dumps" | cut -d'|' -f3 | sed 's/^ *//; s/ *$//')
  case $format in
    VCD) grep -q '^\$enddefinitions' "$2" ;;
    "VCD, gzip-compressed") gzip -t "$2" 2>/dev/null && gzip -dc "$2" | grep -q '^\$enddefinitions' ;;
    FST) fst2vcd "$2" 2>/dev/null | grep -q '^\$enddefinitions' ;;
    '`zwf`') [ -s "$2" ] ;;
    *) false ;;
  esac
}
names=$(cut -d'`' -f2 <<<"$dumps" | sed 's/=FILE//')
for a in $names; do
  for b in $names; do
    [[ $a < $b ]] || continue
    refused=0
    grep -F "| \`$a=FILE\` |" <<<"$dumps" | cut -d'|' -f4 | grep -qF "\`$b\`" && refused=1
    grep -F "| \`$b=FILE\` |" <<<"$dumps" | cut -d'|' -f4 | grep -qF "\`$a\`" && refused=1
    rm -f "$work/d1" "$work/d2"
    if [ $refused = 1 ]; then
      expect "docs_dumps_${a#--}_with_${b#--}_bad" 1 "P:error: $b: file already set" "" \
        -- "$B" "$a=d1" "$b=d2" --stop-time=10ns
    else
      expect "docs_dumps_${a#--}_with_${b#--}" 0 "P:info: simulation stopped by --stop-time @10ns" "" \
        -- "$B" "$a=d1" "$b=d2" --stop-time=10ns
      written "$a" "$work/d1" && written "$b" "$work/d2"
      check "docs_dumps_${a#--}_with_${b#--}_formats" $?
    fi
  done
done

# --- docs/outputs.md: wave option files. A written file is the version line the page quotes and
# the path of each signal the dump writes, and reads back to the same dump; CRLF line ends read as
# LF ones; of several options the last counts, but a second version line is the error quoted ---
wave_opt=$(sed -n '/^## Wave option files/,/^## /p' "$outputs_md" | tr '\n' ' ' | tr -s ' ')
version_line=$(sed -nE 's/.*writes the version line `([^`]+)`.*/\1/p' <<<"$wave_opt")
twice=$(sed -nE 's/.*stops the run with `PROGRAM:error: FILE:LINE:COLUMN: ([^`]+)`.*/\1/p' <<<"$wave_opt")
[ -n "$version_line" ] && [ -n "$twice" ] && grep -qF 'a run without a dump writes the version line alone' <<<"$wave_opt" &&
  grep -qF 'Lines end with LF or with CRLF' <<<"$wave_opt" && grep -qF 'the last one counts' <<<"$wave_opt"
check docs_outputs_wave_opt_paragraph $?
stopped="P:info: simulation stopped by --stop-time @0ms"
# The $var lines of a VCD file: the signals it dumps.
vars() { grep '^\$var ' "$work/$1"; }
expect docs_outputs_wave_opt_written 0 "$stopped" "" -- "$B" --write-wave-opt=all.opt --vcd=all.vcd --stop-time=0ns
[ "$(head -n 1 "$work/all.opt")" = "$version_line" ] &&
  [ "$(grep -c '^/' "$work/all.opt")" = "$(vars all.vcd | wc -l)" ] && [ "$(vars all.vcd | wc -l)" -gt 1 ]
check docs_outputs_wave_opt_written_every_signal $?
expect docs_outputs_wave_opt_read_back 0 "$stopped" "" -- "$B" --read-wave-opt=all.opt --vcd=back.vcd --stop-time=0ns
[ "$(vars back.vcd)" = "$(vars all.vcd)" ]
check docs_outputs_wave_opt_read_back_same $?
expect docs_outputs_wave_opt_alone 0 "$stopped" "" -- "$B" --write-wave-opt=alone.opt --stop-time=0ns
[ "$(<"$work/alone.opt")" = "$version_line" ]
check docs_outputs_wave_opt_alone_version_only $?
printf '%s\n/test_spi_link1/clk\n' "$version_line" >"$work/clk.opt"
printf '/test_spi_link1/m/sclk\n' >"$work/sclk.opt"
printf '%s\n/test_spi_link1/m/sclk\n' "$version_line" >"$work/sclk_v.opt"
sed 's/$/\r/' "$work/clk.opt" >"$work/clk_crlf.opt"
expect docs_outputs_wave_opt_lf 0 "$stopped" "" -- "$B" --read-wave-opt=clk.opt --vcd=lf.vcd --stop-time=0ns
expect docs_outputs_wave_opt_crlf 0 "$stopped" "" -- "$B" --read-wave-opt=clk_crlf.opt --vcd=crlf.vcd --stop-time=0ns
[ "$(vars crlf.vcd)" = "$(vars lf.vcd)" ] && [ "$(vars lf.vcd | wc -l)" = 1 ]
check docs_outputs_wave_opt_crlf_same $?
# The last option counts: an earlier file to write is not created, an earlier file's paths are
# dropped, by a file to write or by a later file read without a version line.
rm -f "$work/never.opt"
expect docs_outputs_wave_opt_write_then_read 0 "$stopped" "" -- \
  "$B" --write-wave-opt=never.opt --read-wave-opt=clk.opt --vcd=wr.vcd --stop-time=0ns
[ ! -e "$work/never.opt" ] && [ "$(vars wr.vcd)" = "$(vars lf.vcd)" ]
check docs_outputs_wave_opt_write_then_read_last_counts $?
expect docs_outputs_wave_opt_read_then_write 0 "$stopped" "" -- \
  "$B" --read-wave-opt=clk.opt --write-wave-opt=later.opt --vcd=rw.vcd --stop-time=0ns
[ "$(vars rw.vcd)" = "$(vars all.vcd)" ] && cmp -s "$work/later.opt" "$work/all.opt"
check docs_outputs_wave_opt_read_then_write_last_counts $?
expect docs_outputs_wave_opt_two_read 0 "$stopped" "" -- \
  "$B" --read-wave-opt=clk.opt --read-wave-opt=sclk.opt --vcd=rr.vcd --stop-time=0ns
[ "$(vars rr.vcd | wc -l)" = 1 ] && vars rr.vcd | grep -q ' sclk '
check docs_outputs_wave_opt_two_read_last_counts $?
expect docs_outputs_wave_opt_two_versions_bad 1 "P:error: sclk_v.opt:1:1: $twice" "" -- \
  "$B" --read-wave-opt=clk.opt --read-wave-opt=sclk_v.opt --vcd=vv.vcd --stop-time=0ns

# --- The README's cocotb without the network: the folders it puts on PYTHONPATH are those of
# the cocotb the suite builds, and the command it runs for cocotb-config names its VPI library ---
coco_paths=$(tr '\n' ' ' <"$readme" | grep -oE '`\$ZELK/build/cocotb/[^`]+/src`' | tr -d '`' | sed 's|^\$ZELK/build/||')
coco_config=$(tr '\n' ' ' <"$readme" | tr -s ' ' | sed -nE 's/.*cocotb-config\(\) \{ ([^;]+) "\$@"; \}.*/\1/p')
[ "$(wc -w <<<"$coco_paths")" = 2 ] && [ -n "$coco_config" ]
check docs_readme_cocotb_offline $?
if [ -d "$1/cocotb" ]; then
  pp=""
  for d in $coco_paths; do
    [ -d "$1/$d" ] || echo "no folder $1/$d"
    pp="$pp${pp:+:}$(realpath "$1/$d")"
  done
  lib=$(cd "$work" && PYTHONPATH="$pp" timeout 60 $coco_config --lib-name-path vpi ghdl 2>/dev/null)
  [ -f "$lib" ] && [ "${lib##*/}" = libcocotbvpi_ghdl.so ] && [ "${lib#"$(realpath "$1/cocotb")/"}" != "$lib" ]
  check docs_readme_cocotb_offline_library $?
else
  echo "SKIP: docs_readme_cocotb_offline_library: no cocotb built from ../shared/vendor in $1"
fi

# --- The README's "What it does not do" ---
not_done=$(sed -n '/^## What it does not do/,/^## /p' "$readme")
# The bullet that begins with TEXT, on one line.
bullet() { awk -v start="- $1" 'index($0, start) == 1 { on = 1; printf "%s", $0; next }
  on && /^- / { exit } on { sub(/^ +/, " "); printf "%s", $0 } END { print "" }' <<<"$not_done"; }

# VPI value formats: those the bullet names served are served for a one-bit signal, get and
# put; those it lists as refused are refused both ways; no other format is served.
formats_bullet=$(bullet "VPI values are served as")
[ -n "$formats_bullet" ]
check docs_readme_formats_bullet $?
"$B" --vpi="$L/vpi_formats.so" --stop-time=0ns >"$work/formats" 2>/dev/null
check docs_readme_formats_run $?
number() {
  case $1 in
    vpiBinStrVal) echo 1 ;; octal | vpiOctStrVal) echo 2 ;; decimal | vpiDecStrVal) echo 3 ;;
    hex | vpiHexStrVal) echo 4 ;; vpiScalarVal) echo 5 ;; vpiIntVal) echo 6 ;; real | vpiRealVal) echo 7 ;;
    string | vpiStringVal) echo 8 ;; vector | vpiVectorVal) echo 9 ;; strength | vpiStrengthVal) echo 10 ;;
    time | vpiTimeVal) echo 11 ;; *) echo "unknown format $1" ;;
  esac
}
served=$(grep -oE '`vpi[A-Za-z]+Val`' <<<"$formats_bullet" | tr -d '`' | while read -r f; do number "$f"; done | sort -n)
refused=$(sed -E 's/.*other formats \(([^)]*)\).*/\1/' <<<"$formats_bullet" | tr ',' '\n' | tr -d ' ' |
  while read -r f; do number "$f"; done | sort -n)
[ -n "$served" ] && [ -n "$refused" ]
check docs_readme_formats_listed $?
for f in $served; do
  grep -qx "formats: $f get served put served" "$work/formats"
  check "docs_readme_format_${f}_served" $?
done
for f in $refused; do
  grep -qx "formats: $f get refused put refused" "$work/formats"
  check "docs_readme_format_${f}_refused" $?
done
[ "$(grep -E '^formats: [0-9]+ .*served' "$work/formats" | cut -d' ' -f2 | sort -n)" = "$served" ]
check docs_readme_formats_no_other_served $?

# Each VPI routine the list calls refused is refused.
for routine in $(grep -oE '`vpi_[a-z_]+` is refused' <<<"$not_done" | cut -d'`' -f2); do
  grep -qx "formats: $routine refused" "$work/formats"
  check "docs_readme_${routine}_refused" $?
done

# SDF: the entries the list names are the error it quotes.
sdf_bullet=$(bullet "SDF annotates")
message=$(sed -nE 's/.*entry is the error `([^`]+)`.*/\1/p' <<<"$sdf_bullet")
entries=$(sed -nE 's/.*: a ([A-Z]+) or ([A-Z]+) entry is the error.*/\1 \2/p' <<<"$sdf_bullet")
[ -n "$message" ] && [ -n "$entries" ]
check docs_readme_sdf_bullet $?
for entry in $entries; do
  printf '(DELAYFILE\n  (CELL (CELLTYPE "and2") (INSTANCE)\n    (%s (ABSOLUTE (IOPATH a y (7))))))\n' "$entry" >"$work/e.sdf"
  (cd "$work" && "$B" --sdf-dump=e.sdf --stop-time=0ns) >"$work/sdf.out" 2>&1 </dev/null
  grep -qxF "$B:error: e.sdf:3:$((5 + ${#entry})): $message" "$work/sdf.out"
  check "docs_readme_sdf_${entry}_refused" $?
done

# A wave option file alone writes its version line only.
bullet "A wave option file" | grep -qF '`--write-wave-opt` alone writes the version line'
check docs_readme_wave_opt_bullet $?
expect docs_readme_wave_opt_alone 0 "P:info: simulation stopped by --stop-time @0ms" "" \
  -- "$B" --write-wave-opt=w.opt --stop-time=0ns
[ "$(wc -l <"$work/w.opt")" = 1 ] && grep -q '^\$ version ' "$work/w.opt"
check docs_readme_wave_opt_version_only $?

finish
