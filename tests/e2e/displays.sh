#!/usr/bin/env bash
# Debug displays over the real design and over small fixtures: hierarchy tree, RTI dump, signal
# map, table, sensitivity, propagation order, signal trace, and the name in the "several sources"
# diagnostic.
. "$(dirname "$0")/lib/check.sh"
B="$(realpath "$1")"
D="$B/test_spi_link1"
T="$B/tests"
L="$(dirname "$(realpath "$0")")/lib"
stop='P:info: simulation stopped by --stop-time @0ms'
hexnorm='s/[0-9A-F]{16}/ADDR/g'

tb='.test_spi_link1(behavior)'
m="$tb.m@spi_link(behavioral_3)"
vec() { for i in 7 6 5 4 3 2 1 0; do echo "$1($i)"; done; }
# Scalar elements in walk order: the testbench signals, then the ports of m.
tb_elems() {
  echo state; echo clk; echo reset; echo en; vec din; echo miso; echo busy; vec dout; echo sclk; echo mosi
  echo busy_ref; vec dout_ref; echo sclk_ref; echo mosi_ref
}
m_elems() { echo rst; echo clk; echo en; vec din; echo miso; echo sclk; echo mosi; vec dout; echo busy; echo state; }

# --- hierarchy tree ---------------------------------------------------------------------------
ports='rst [port in]
clk [port in]
en [port in]
din [port in]
miso [port in]
sclk [port out]
mosi [port out]
dout [port out]
busy [port out]
state [port out]'
pkgs='std.standard [package]
std.textio [package]
ieee.std_logic_1164 [package]'
procs='clk_process stim_proc genere_miso P0 P1 P2 P3'
tree_port="test_spi_link1 [entity]
\`-behavior [arch]
$(for s in state clk reset en din miso busy dout sclk mosi busy_ref dout_ref sclk_ref mosi_ref; do echo "  +-$s [signal]"; done)
  +-m [instance]
$(echo "$ports" | sed 's/^/  | +-/')
  | \`-spi_link [entity]
$(echo "$ports" | sed 's/^/  |   +-/')
  |   \`-behavioral_3 [arch]
  |     \`-P0 [process]
$(for p in $procs; do echo "  +-$p [process]"; done)
  \`-P4 [process]
$pkgs"
expect tree_default 0 "$tree_port
$stop" "" -- "$D" --disp-tree --stop-time=0ns
expect tree_port 0 "$tree_port
$stop" "" -- "$D" --disp-tree=inst --disp-tree=port --stop-time=0ns
expect tree_proc 0 "test_spi_link1 [entity]
\`-behavior [arch]
  +-m [instance]
  | \`-spi_link [entity]
  |   \`-behavioral_3 [arch]
  |     \`-P0 [process]
$(for p in $procs; do echo "  +-$p [process]"; done)
  \`-P4 [process]
$pkgs
$stop" "" -- "$D" --disp-tree=proc --stop-time=0ns
expect tree_inst 0 "test_spi_link1 [entity]
\`-behavior [arch]
  \`-m [instance]
    \`-spi_link [entity]
      \`-behavioral_3 [arch]
$pkgs
$stop" "" -- "$D" --disp-tree=inst --stop-time=0ns
expect tree_none 0 "$stop" "" -- "$D" --disp-tree=none --stop-time=0ns
for bad in --disp-tree=PORT --disp-tree= --disp-tree=ports --disp-treex; do
  expect "tree_bad_arg${bad#--disp-tree}" 1 "P:error: bad argument for --disp-tree option, try --help" "" -- "$D" "$bad"
done

# --- RTI dump: the top architecture down to the ports of the component of m ---------------------
sl='std_logic'
v8='std_ulogic_vector (7 downto 0)'
want_arch="zelk_rtik_architecture, D=1, sloc=7:14: behavior
 filename: test_spi_link1.vhd
 zelk_rtik_entity, D=1, sloc=4:8: test_spi_link1
  filename: test_spi_link1.vhd
 zelk_rtik_component, D=2: spi_link
 zelk_rtik_signal, D=1, sloc=23:10; state: natural := 0
 zelk_rtik_signal, D=1, sloc=26:10; clk: $sl := '0'
 zelk_rtik_signal, D=1, sloc=27:10; reset: $sl := '0'
 zelk_rtik_signal, D=1, sloc=28:10; en: $sl := '0'
 zelk_rtik_signal, D=1, sloc=29:10; din: $v8 := \"00000000\"
 zelk_rtik_signal, D=1, sloc=30:10; miso: $sl := '0'
 zelk_rtik_signal, D=1, sloc=33:10; busy: $sl := 'U'
 zelk_rtik_signal, D=1, sloc=34:10; dout: $v8 := \"UUUUUUUU\"
 zelk_rtik_signal, D=1, sloc=35:10; sclk: $sl := 'U'
 zelk_rtik_signal, D=1, sloc=36:10; mosi: $sl := 'U'
 zelk_rtik_signal, D=1, sloc=39:10; busy_ref: $sl := 'U'
 zelk_rtik_signal, D=1, sloc=40:10; dout_ref: $v8 := \"UUUUUUUU\"
 zelk_rtik_signal, D=1, sloc=41:10; sclk_ref: $sl := 'U'
 zelk_rtik_signal, D=1, sloc=42:10; mosi_ref: $sl := 'U'
 zelk_rtik_constant, D=1, sloc=45:12; clk_period: time := 10000000 fs
 zelk_rtik_instance, sloc=49:3: m
  zelk_rtik_component: spi_link
   zelk_rtik_port, D=2, sloc=10:12; rst: $sl := '0'"
"$D" --dump-rti --stop-time=0ns >"$work/dump" 2>&1
expect dump_rti_header 0 "DISP_RTI.Disp_All: zelk_rtik_top
zelk_rtik_package, D=1, sloc=1:1: standard" "" -- head -2 "$work/dump"
expect dump_rti_top_arch 0 "$want_arch" "" -- sh -c "sed -n '/^zelk_rtik_architecture, D=1, sloc=7:14: behavior\$/,/; rst: /p' '$work/dump'"
expect dump_rti_bound_unit 0 "    zelk_rtik_architecture, D=1, sloc=18:14: behavioral_3
     filename: spi_link.vhd
     zelk_rtik_entity, D=1, sloc=4:8: spi_link" "" -- sh -c "grep -A2 '^    zelk_rtik_architecture' '$work/dump'"
expect dump_rti_processes 0 "$(for p in '62:3: clk_process' '72:3: stim_proc' '105:3: genere_miso' '128:3: P0' '134:3: P1' '138:3: P2' '152:3: P3' '186:3: P4'; do echo " zelk_rtik_process, D=2, sloc=$p"; done)" "" -- sh -c "grep '^ zelk_rtik_process' '$work/dump'"

# --- signal map, table, sensitivity -------------------------------------------------------------
# Signals driven through direct drivers form no net (-2); the reference signals have one
# ordinary driver (-1). The ports of m are the testbench's signals.
net_of() { case $1 in *_ref*) echo -1 ;; *) echo -2 ;; esac; }
map="$(tb_elems | while read -r e; do echo "$tb.$e: ADDR net: $(net_of "$e")"; done)
$(m_elems | while read -r e; do echo "$m.$e: ADDR net: -2"; done)"
NORM="$hexnorm" expect signals_map 0 "$map
$stop" "" -- "$D" --disp-signals-map --stop-time=0ns

# 35 kernel signals, created in declaration order. The std_logic elements were created resolved,
# but the ordering drops the record of a scalar with a single source and the bound resolver.
table="$(i=0; tb_elems | while read -r e; do
  echo "$i: ADDR net: $(net_of "$e") smode: signal #prt: 0 #drv: 1  "; i=$((i + 1)); done)"
NORM="$hexnorm" expect signals_table 0 "$table
$stop" "" -- "$D" --disp-signals-table --stop-time=0ns

sens() {
  local e=$1 drv=$2
  echo "$tb.$e"
  case $e in
    clk) echo "  wakeup $m.P0"; echo "  wakeup $tb.P4"; echo "  wakeup $tb.genere_miso" ;;
    reset) echo "  wakeup $m.P0"; echo "  wakeup $tb.genere_miso" ;;
  esac
  echo "  driven $drv"
}
drv_of() {
  case $1 in
    clk) echo "$tb.clk_process" ;; reset | en | din*) echo "$tb.stim_proc" ;; miso) echo "$tb.genere_miso" ;;
    busy_ref) echo "$tb.P0" ;; dout_ref*) echo "$tb.P1" ;; mosi_ref) echo "$tb.P2" ;; sclk_ref) echo "$tb.P3" ;;
    *) echo "$m.P0" ;;
  esac
}
# Each kernel signal once: the ports of m add nothing.
expect sensitivity 0 "$(tb_elems | while read -r e; do sens "$e" "$(drv_of "$e")"; done)
$stop" "" -- "$D" --disp-sensitivity --stop-time=0ns

# --- propagation order -------------------------------------------------------------------------
# Every signal has one driver (nets -1 and -2), so no net needs a block: only the leading end.
expect order 0 "1: end 
$stop" "" -- "$D" --disp-order --stop-time=0ns

# --- signal trace -------------------------------------------------------------------------------
"$D" --trace-signals --stop-time=0ns >"$work/trace" 2>&1
names="$(tb_elems | sed "s|^|$tb.|")
$(m_elems | sed "s|^|$m.|")"
# The first block is the state after the initialization phase, before any cycle line.
expect trace_first_block_names 0 "$names" "" -- sh -c "sed '/^Now is /q' '$work/trace' | grep -v '^Now is ' | sed -E 's/ [0-9A-F]{16} .*//'"
line_re=' [0-9A-F]{16}  ?(e8|i32) [-RB][-A][-E][-a][-e][-F][-f] last_event=-?[0-9]+[a-z]+ last_active=-?[0-9]+[a-z]+ val=[^;]+; drv=.+$'
expect trace_line_form 0 "" "" -- sh -c "grep -v '^Now is ' '$work/trace' | grep -v 'simulation stopped' | grep -Ev '$line_re'; true"
expect trace_cycles 0 "Now is 0ms +0" "" -- sh -c "grep -m1 '^Now is ' '$work/trace'"
# Signals whose value never changed keep the initial last event time.
expect trace_never_event 0 "$tb.busy_ref ADDR  e8 ------- last_event=-9223372036854775807fs" "" -- sh -c "sed -n '/^Now is /q;/busy_ref /p' '$work/trace' | sed -E 's/ [0-9A-F]{16} / ADDR /; s/ last_active=.*//'"

# --- every display over values of every shape -------------------------------------------------
# fixture_disp_shapes: a static record r, an array of records ps, a 2-D array m, a 64-bit
# integer big, a complex record cr (laid out at elaboration), a resolved w driven from both
# bodies of the for-generate g, and a generic tag without default.
S="$T/fixture_disp_shapes"
at1='P:info: simulation stopped by --stop-time @1ns'
addrnorm='s/([ =])[0-9A-F]{16}/\1ADDR/g'
sh='.shapes(behav)'
shapes_elems() {
  echo r.f; echo r.g; echo 'ps(0).f'; echo 'ps(0).g'; echo 'ps(1).f'; echo 'ps(1).g'
  for i in 0 1; do for j in 0 1 2; do echo "m($i,$j)"; done; done
  echo big; echo cr.n; echo 'cr.v(1)'; echo 'cr.v(2)'; echo w
}
expect shapes_required_generic_bad 1 "P:error: top-level generic 'tag' must be overriden (use -gGEN=VAL)
P:error: error during elaboration" "" -- "$S" --dump-rti --stop-time=0ns
expect shapes_tree 0 "shapes [entity]
\`-behav [arch]
$(for s in r ps m big cr w; do echo "  +-$s [signal]"; done)
  +-g(1) [for-generate]
  | \`-p [process]
  \`-g(2) [for-generate]
    \`-p [process]
$at1" "" -- "$S" -gtag=ab --disp-tree --stop-time=1ns
body() {
  echo "  zelk_rtik_generate_body, D=2, sloc=14:3: g"
  echo "   zelk_rtik_iterator, D=2, sloc=14:3; i: integer range 1 to 2 := $1"
  echo "   zelk_rtik_process, D=3, sloc=15:5: p"
}
expect shapes_dump_rti 0 "DISP_RTI.Disp_All: zelk_rtik_top
zelk_rtik_architecture, D=1, sloc=3:14: behav
 filename: shapes.vhd
 zelk_rtik_entity, D=1, sloc=1:8: shapes
  filename: shapes.vhd
  zelk_rtik_generic, D=1, sloc=1:31; tag: tag_t := \"ab\"
 zelk_rtik_type_record: pair is record
  zelk_rtik_element: f: bit
  zelk_rtik_element: g: bit
 zelk_rtik_type_record: cplx is record
  zelk_rtik_element: n: integer
  zelk_rtik_element: v: vec
 zelk_rtik_signal, D=1, sloc=7:10; r: pair := (f => '1', g => '0')
 zelk_rtik_signal, D=1, sloc=8:10; ps: pair_vector (0 to 1) := ((f => '1', g => '0'), (f => '0', g => '1'))
 zelk_rtik_signal, D=1, sloc=9:10; m: grid (0 to 1, 0 to 2) := (\"010\", \"110\")
 zelk_rtik_signal, D=1, sloc=10:10; big: long := 1099511627776
 zelk_rtik_signal, D=1, sloc=11:10; cr: cplx := (n => 7, v => \"10\")
 zelk_rtik_signal, D=1, sloc=12:10; w: wired_bit := '0'
 zelk_rtik_for_generate, D=2, sloc=14:3: g
$(body 1)
$(body 2)
$at1" "" -- "$S" -gtag=ab --dump-rti --stop-time=1ns
# Without a run the start hooks do not run: no tree, no dump.
expect shapes_no_run_silent 0 "" "" -- "$S" -gtag=ab --disp-tree --dump-rti --no-run
# Signals without source have no net (0); w keeps its resolution alone in its net (-3).
NORM="$addrnorm" expect shapes_map_table_order 0 "$(shapes_elems | while read -r e; do
  echo "$sh.$e: ADDR net: $([ "$e" = w ] && echo -3 || echo 0)"; done)
$(for i in $(seq 0 15); do echo "$i: ADDR net: 0 smode: signal #prt: 0 #drv: 0  "; done)
16: ADDR net: -3 smode: signal #prt: 0 #drv: 2   resolved
1: end 
$(shapes_elems | sed "s|^|$sh.|")
  driven $sh.g(1).p
  driven $sh.g(2).p
$at1" "" -- "$S" -gtag=ab --disp-signals-map --disp-signals-table --disp-order --disp-sensitivity --stop-time=1ns
# The trace after the initialization and after the cycle at 1 ns; each driver of w is named by
# its process in the generate body.
never='last_event=-9223372036854775807fs last_active=-9223372036854775807fs'
quiet() {
  local vals="1 0 1 0 0 1 0 1 0 1 1 0" e v
  for e in r.f r.g 'ps(0).f' 'ps(0).g' 'ps(1).f' 'ps(1).g' 'm(0,0)' 'm(0,1)' 'm(0,2)' 'm(1,0)' 'm(1,1)' 'm(1,2)'; do
    v=${vals%% *}; vals=${vals#* }
    echo "$sh.$e ADDR  e8 ------- $never val='$v'; drv='$v'; no driver"
  done
  echo "$sh.big ADDR i64 ------- $never val=1099511627776; drv=1099511627776; no driver"
  echo "$sh.cr.n ADDR i32 ------- $never val=7; drv=7; no driver"
  echo "$sh.cr.v(1) ADDR  e8 ------- $never val='1'; drv='1'; no driver"
  echo "$sh.cr.v(2) ADDR  e8 ------- $never val='0'; drv='0'; no driver"
}
NORM="$addrnorm" expect shapes_trace_sources 0 "$(quiet)
$sh.w ADDR  e8 ---a--- $never val='0'; drv='0' resolver=ADDR
   shapes(behav).g(1).p: '0'@0ms, '1'@1ns
   shapes(behav).g(2).p: '0'@0ms, '1'@2ns
Now is 1ns +0
$(quiet)
$sh.w ADDR  e8 -AEa--- last_event=1ns last_active=1ns val='1'; drv='1' resolver=ADDR
   shapes(behav).g(1).p: '1'@1ns
   shapes(behav).g(2).p: '0'@0ms, '1'@2ns
$at1" "" -- "$S" -gtag=ab --trace-signals --disp-sources --stop-time=1ns
expect shapes_sources_alone_silent 0 "$at1" "" -- "$S" -gtag=ab --disp-sources --stop-time=1ns

# --- regions: a guarded block, if- and case-generates, a null for-generate, port modes and implicit
# signals -----------------------------------------------------------------------------------------
# fixture_regions: ports io (inout), bf (buffer), lk (linkage); a signal s; block b with its guard
# and a signal t; ig1 elaborates its else alternative, ig2 nothing; cg its second alternative; ng
# has the null range 1 to 0; s'stable, s'quiet and s'transaction wake watch; drv drives s, io, bf.
R="$T/fixture_regions"
at0='P:info: simulation stopped by --stop-time @0ms'
rg='.regions(behav)'
# A null-range for-generate keeps its header line, with nothing between the parentheses: no
# iteration exists whose iterator could be shown.
expect regions_tree 0 "regions [entity]
+-io [port inout]
+-bf [port buffer]
+-lk [port linkage]
\`-behav [arch]
  +-s [signal]
  +-b [block]
  | +-guard [guard]
  | +-t [signal]
  | \`-p [process]
  +-ig1 [if-generate true]
  | +-u [signal]
  | \`-p [process]
  +-ig2 [if-generate false]
  +-cg [case-generate]
  | +-v [signal]
  | \`-p [process]
  +-ng() [for-generate]
  +-watch [process]
  \`-drv [process]
std.standard [package]
$at0" "" -- "$R" --disp-tree --stop-time=0ns
expect regions_tree_proc 0 "regions [entity]
\`-behav [arch]
  +-b [block]
  | \`-p [process]
  +-ig1 [if-generate true]
  | \`-p [process]
  +-ig2 [if-generate false]
  +-cg [case-generate]
  | \`-p [process]
  +-ng() [for-generate]
  +-watch [process]
  \`-drv [process]
std.standard [package]
$at0" "" -- "$R" --disp-tree=proc --stop-time=0ns
expect regions_tree_inst 0 "regions [entity]
\`-behav [arch]
  +-b [block]
  +-ig1 [if-generate true]
  +-ig2 [if-generate false]
  +-cg [case-generate]
  \`-ng() [for-generate]
std.standard [package]
$at0" "" -- "$R" --disp-tree=inst --stop-time=0ns

# The signal displays name each object by its region; the implicit signals by their attribute
# alone. s (signal 3) is the prefix of the guard and of the three implicit signals, which list it
# as their port; the guard makes it observe its activity (+A). The guard and s'transaction share
# the net of s; s'stable and s'quiet have nets of their own, forwarded to from it.
"$R" --disp-signals-map --disp-signals-table --disp-order --disp-sensitivity --stop-time=0ns >"$work/regions" 2>&1
check regions_signals_run $?
s_addr=$(sed -n "s/^$rg\.s: \([0-9A-F]\{16\}\) .*/\1/p" "$work/regions")
map() { echo "$rg.$1: $2 net: $3"; }
expect regions_signals 0 "$(map io ADDR -1)
$(map bf ADDR -1)
$(map lk ADDR 0)
$(map s S 1) +A
$(map b.guard ADDR 1)
$(map b.t ADDR -1)
$(map ig1.u ADDR -1)
$(map cg.v ADDR -1)
$(map " 'stable" ADDR 9)
$(map " 'quiet" ADDR 7)
$(map " 'transaction" ADDR 1)
0: ADDR net: -1 smode: inout #prt: 0 #drv: 1  
1: ADDR net: -1 smode: buffer #prt: 0 #drv: 1  
2: ADDR net: 0 smode: linkage #prt: 0 #drv: 0  
3: S +A net: 1 smode: signal #prt: 0 #drv: 1  
4: ADDR net: 1 smode: guard #prt: 1
  S
5: ADDR net: -1 smode: signal #prt: 0 #drv: 1  
6: ADDR net: -1 smode: signal #prt: 0 #drv: 1  
7: ADDR net: -1 smode: signal #prt: 0 #drv: 1  
8: ADDR net: 9 smode: stable #prt: 1
  S
9: ADDR net: 7 smode: quiet #prt: 1
  S
10: ADDR net: 1 smode: transaction #prt: 1
  S
1: end 
2: Eff (1 drv) 3
3: Guard 4
4: Forward 9
5: Forward 7
6: Transaction 10
7: end 
8: Quiet 9
9: end 
10: Stable 8
11: end 
$rg.io
  driven $rg.drv
$rg.bf
  driven $rg.drv
$rg.lk
$rg.s
  driven $rg.drv
$rg.b.guard
  wakeup $rg.b.p
$rg.b.t
  driven $rg.b.p
$rg.ig1.u
  driven $rg.ig1.p
$rg.cg.v
  driven $rg.cg.p
$rg. 'stable
  wakeup $rg.watch
$rg. 'quiet
  wakeup $rg.watch
$rg. 'transaction
  wakeup $rg.watch
$R:info: simulation stopped by --stop-time @0ms" "" -- sed -E "s/${s_addr:-none}/S/g; s/([ =])[0-9A-F]{16}/\1ADDR/g" "$work/regions"

# The waveform headers hold the regions the introspection model offers: the block and the
# elaborated if-generate; neither the case-generate, the empty generates, the guard nor the
# implicit signals.
(cd "$work" && "$R" --vcd=r.vcd --wave=r.zwf --stop-time=3ns >/dev/null 2>&1)
check regions_waves_run $?
expect regions_vcd_scopes 0 "scope standard
scope regions
var regions.io reg 1
var regions.bf reg 1
var regions.lk reg 1
var regions.s reg 1
scope regions.b
var regions.b.t reg 1
scope regions.ig1
var regions.ig1.u reg 1" "" -- py "$L/vcd_values.py" r.vcd decls
# Regions met: b, ig1, watch, drv and the processes of b and ig1; six declarations; eleven
# kernel signals.
expect regions_zwf_hierarchy 0 "counts 6 6 11
known bit bit
scope package standard
scope instance regions
sig regions.io inout bit 1
sig regions.bf buffer bit 1
sig regions.lk linkage bit 1
sig regions.s signal bit 1
scope block regions.b
sig regions.b.t signal bit 1
process regions.b.p
scope if-generate regions.ig1
sig regions.ig1.u signal bit 1
process regions.ig1.p
process regions.watch
process regions.drv" "" -- py "$L/zwf_read.py" r.zwf hier

# --- several sources: the diagnostic names the signal --------------------------------------------
expect two_sources_named 1 "P:error: several sources for unresolved signal
P:error: error during elaboration" "for signal: .two_sources(behav).s" -- "$T/fixture_disp_two_sources"

finish
