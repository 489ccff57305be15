#!/usr/bin/env bash
# No output of a run replaces one of its inputs: a VPI or VHPI library, an SDF file or a wave
# option file named by an output, by its name, through a link or by another path, or a library
# named bare that the loader finds along its search, is an option error before anything is
# written, and the input is left as it was. The FST writer's side files
# count beside the name given as beside its target; and the check itself writes nothing, not
# even into standard output's file that a dump takes.
. "$(dirname "$0")/lib/check.sh"
B="$(realpath "$1")/test_spi_link1"
L="$(realpath "$1")/tests/vpi"
SDF="$(dirname "$(realpath "$0")")/../data/sdf_self.sdf"
st=10ns
stop="P:info: simulation stopped by --stop-time @$st"

printf '$ version 1.1\n/test_spi_link1/clk\n' >"$work/opt.src"
# Each input: the file x holds, and the option's text that reads x.
inputs="--vpi --vhpi --read-wave-opt --sdf"
declare -A src=([--vpi]=$L/vpi_walk.so [--vhpi]=$L/vhpi_calls.so [--read-wave-opt]=$work/opt.src [--sdf]=$SDF)
declare -A text=([--vpi]=x [--vhpi]=x:registration [--read-wave-opt]=x [--sdf]=max=m=x)
outputs=(--vcd --vcdgz --wave --fst --write-wave-opt --psl-report --vpi-trace --vhpi-trace)

# refused NAME INPUT OUTPUT WAY: x named by the output as WAY makes it, x unchanged after.
refused() {
  local name=$1 in=$2 out=$3 way=$4 as
  rm -rf "$work"/x "$work"/l "$work"/h "$work"/d "$work"/o.*
  cp "${src[$in]}" "$work/x"
  case $way in
    name) as=x ;;
    link) as=l; ln -s x "$work/l" ;;
    hard_link) as=h; ln "$work/x" "$work/h" ;;
    path) as=d/../x; mkdir "$work/d" ;;
  esac
  local input="$in=${text[$in]}"
  expect "$name" 1 "P:error: $out=$as names the input $input" "" -- "$B" --stop-time=$st "$input" "$out=$as"
  cmp -s "$work/x" "${src[$in]}"; check "${name}_input_kept" $?
}

# Every output against every input by the same name, then each other way once per input.
for in in $inputs; do
  for out in "${outputs[@]}"; do
    refused "input_${in#--}_${out#--}_bad" "$in" "$out" name
  done
done
k=0
for in in $inputs; do
  for way in link hard_link path; do
    out=${outputs[$((k++ % ${#outputs[@]}))]}
    refused "input_${in#--}_${way}_${out#--}_bad" "$in" "$out" "$way"
  done
done

# NAME|RC|SETUP|COMMAND (in $work, stdout to o.out and stderr to o.err unless it redirects
# them)|STDOUT|STDERR|CHECK after the run
while IFS='|' read -r name rc setup cmd want_out want_err after; do
  rm -rf "$work"/o.* "$work"/l.* "$work"/f
  (cd "$work" && eval "$setup")
  got=0
  (cd "$work" && eval "$cmd" >o.out 2>o.err </dev/null) || got=$?
  want_out=${want_out//P:/$B:} want_err=${want_err//P:/$B:}
  [ "$got" = "$rc" ] && [ "$(cat "$work/o.out")" = "$want_out" ] && [ "$(cat "$work/o.err")" = "$want_err" ] &&
    (cd "$work" && eval "$after")
  check "$name" $?
done <<EOF
fst_link_side_hier_bad|1|ln -s o.fst l.fst|"\$B" --stop-time=$st --fst=l.fst --vcd=l.fst.hier|P:error: --vcd=l.fst.hier and --fst=l.fst name the same output||! [ -e o.fst ] && ! [ -e l.fst.hier ]
fst_link_side_pak_bad|1|ln -s o.fst l.fst|"\$B" --stop-time=$st --fst=l.fst --psl-report=l.fst.pak|P:error: --fst=l.fst and --psl-report=l.fst.pak name the same output||! [ -e o.fst ] && ! [ -e l.fst.pak ]
fst_link_read_back|0|ln -s o.fst l.fst|"\$B" --stop-time=$st --fst=l.fst|$stop||[ -L l.fst ] && timeout 20 fst2vcd l.fst >/dev/null 2>&1
stdout_file_kept_vcd_bad|1|echo precious >f|"\$B" --stop-time=$st --vcd=f --vpi-trace=nodir/t 1<>f||P:error: cannot open vpi trace file 'nodir/t'|[ "\$(cat f)" = precious ]
stdout_file_kept_zwf_bad|1|echo precious >f|"\$B" --stop-time=$st --wave=f --vhpi-trace=nodir/t 1<>f||P:error: cannot open vhpi trace file 'nodir/t'|[ "\$(cat f)" = precious ]
sdf_dump_named_as_output_bad|1|cp $SDF s.sdf|"\$B" --stop-time=$st --sdf-dump=s.sdf --vcd=s.sdf|P:error: --vcd=s.sdf names the input --sdf-dump=s.sdf||cmp -s s.sdf $SDF
vpi_bare_name_on_library_path_bad|1|rm -rf lib && mkdir lib && cp $L/vpi_walk.so lib/c.so|LD_LIBRARY_PATH=\$PWD/lib "\$B" --stop-time=$st --vpi=c.so --vcd=lib/c.so|P:error: --vcd=lib/c.so names the input --vpi=c.so||cmp -s lib/c.so $L/vpi_walk.so
vhpi_bare_name_on_library_path_bad|1|rm -rf lib && mkdir lib && cp $L/vhpi_calls.so lib/c.so|LD_LIBRARY_PATH=\$PWD/lib "\$B" --stop-time=$st --vhpi=c.so --fst=lib/c.so|P:error: --fst=lib/c.so names the input --vhpi=c.so||cmp -s lib/c.so $L/vhpi_calls.so
stdout_file_cut_at_open|0|for i in \$(seq 100); do echo precious; done >f|"\$B" --stop-time=$st --vcd=f --vcd-nodate 1<>f||$stop|[ "\$(head -c 8 f)" = '\$version' ] && ! grep -q precious f
EOF

finish
