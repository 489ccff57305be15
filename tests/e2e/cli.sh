#!/usr/bin/env bash
# The command line of the simulation executable: features, help, option errors, exit status.
. "$(dirname "$0")/lib/check.sh"
B="$(realpath "$1")/test_spi_link1"

features='disp-tree: display design hierarchy (--disp-tree)
vcd: save waveforms in vcf file format
vcdz: save waveforms in gzipped vcf file format
zwf: save waveforms in zwf file format
fst: dump waveform in fst file format
vpi: vpi compatible API
vhpi: vhpi compatible API
sdf-annotate: annotate vital generics from an sdf file
dump-rti: implement --dump-rti
psl: display status of psl assertion and cover
backtrace: print backtrace on errors'
expect features_list 0 "$features" "" -- "$B" --list-features
expect features_has 0 "" "" -- "$B" --has-feature=vcd
expect features_has_sdf 0 "" "" -- "$B" --has-feature=sdf-annotate
expect features_prefix_bad 1 "" "" -- "$B" --has-feature=vc
expect features_case_bad 1 "" "" -- "$B" --has-feature=VCD
expect features_last_decides 0 "" "" -- "$B" --has-feature=vc --has-feature=zwf
expect features_empty_bad 1 "P:error: unknown run option '--has-feature=', try --help" "" -- "$B" --has-feature=

help="Usage: $B [OPTIONS]
Options are:
 --help, -h        disp this help
 --assert-level=LEVEL   stop simulation if assert at LEVEL
       LEVEL is note,warning,error,failure,none
 --backtrace-severity=LEVEL  display a backtrace for assertions
 --ieee-asserts=POLICY  enable or disable asserts from IEEE
       POLICY is enable, disable, disable-at-0
 --asserts=POLICY  enable or disable asserts
 --stop-time=X     stop the simulation at time X
       X is expressed as a time value, without spaces: 1ns, ps...
 --stop-delta=X    stop the simulation cycle after X delta
 --expect-failure  invert exit status
 --max-stack-alloc=X  error if variables are larger than X KB
 --no-run          do not simulate, only elaborate
 --unbuffered      disable buffering on stdout, stderr and
                   files opened in write or append mode (TEXTIO).
 --read-wave-opt=FILENAME  read a wave option file.
 --write-wave-opt=FILENAME  write a wave option file.
 --psl-report-uncovered Reports all uncovered PSL cover points as
                        warning at the end of simulation
Additional features:
  -gNAME=VALUE     override the generic NAME of the top unit
 --has-feature=X   test presence of feature X
 --list-features   display the list of features
 --disp-tree[=KIND] disp the design hierarchy after elaboration
       KIND is inst, proc, port (default)
 --vcd=FILENAME     dump signal values into a VCD file
 --vcd-nodate       do not write date in VCD file
 --vcd-4states      reduce std_logic to verilog 0/1/x/z
 --vcd-enums        dump enumerated types
 --vcdgz=FILENAME   dump signal values into a VCD gzip'ed file
 --wave=FILENAME    dump signal values into a wave file
 --fst=FILENAME     dump signal values into an FST file
 --vpi=FILENAME      load VPI library
 --vpi-trace[=FILE]  trace vpi calls to stdout or provided FILE
 --vhpi=FILENAME[:ENTRYPOINT]  load VHPI library, optionally
                               provide entry point name
 --vhpi-trace[=FILE]  trace vhpi calls to stdout or provided FILE
 --sdf=[min=|typ=|max=]TOP=FILENAME
    annotate TOP with SDF delay file FILENAME
 --dump-rti         dump Run Time Information
 --psl-report=FILE  report psl result at end of simulation
trace options:
 --disp-time       disp time as simulation advances
 --trace-signals   disp signals after each cycle
 --trace-processes disp process name before each cycle
 --stats           display run-time statistics
debug options:
 --disp-order      disp signals order
 --disp-sources    disp sources while displaying signals
 --disp-sig-types  disp signal types
 --disp-signals-map    disp map bw declared sigs and internal sigs
 --disp-signals-table  disp internal signals
 --checks          do internal checks after each process run
 --activity=LEVEL  watch activity of LEVEL signals
       LEVEL is all, min (default) or none (unsafe)"
expect help 0 "$help" "" -- "$B" --help

# Standard output on a full disk: the text never arrives, which is a failure reported on
# standard error, whichever way the text went out.
for args in "--stop-time=1us" "--stop-time=1us --unbuffered" "--help" "--list-features"; do
  # shellcheck disable=SC2086
  expect_full "stdout_full_${args// /_}" 1 "P:error: cannot write STD_OUTPUT" -- "$B" $args
done
# A dump on standard output reports its own failure, once.
expect_full stdout_full_wave 1 "P:info: simulation stopped by --stop-time @1us
P:error: cannot write STD_OUTPUT" -- "$B" --stop-time=1us --wave=-
expect help_short 0 "$help" "" -- "$B" -h
expect help_no_files 0 "$help" "" -- "$B" --vcd=o.vcd --wave=o.zwf --fst=o.fst --help
# No dump is made: help and the feature list stay on standard output.
expect help_dump_on_stdout 0 "$help" "" -- "$B" --vcd=- --help
expect features_dump_on_stdout 0 "$features" "" -- "$B" --wave=- --list-features
[ -e "$work/o.vcd" ] || [ -e "$work/o.zwf" ] || [ -e "$work/o.fst" ] && { echo "FAIL: help created a file"; failures=$((failures + 1)); }
expect help_then_bad 1 "$help
P:error: unknown run option '--bogus', try --help" "" -- "$B" --help --bogus

# Option errors: line for line on stdout, nothing on stderr, exit 1.
while IFS='|' read -r opt msg; do
  [ -z "$opt" ] && continue
  expect "option_bad $opt" 1 "P:error: $msg" "" -- "$B" "$opt"
done <<'TABLE'
--bogus|unknown run option '--bogus', try --help
-gab|unknown run option '-gab', try --help
-g=8|unknown run option '-g=8', try --help
-g=88|missing generic name in '-g=88'
-gWIDTH|missing '=' after generic name in '-gWIDTH'
--stop-time=10|bad unit for '10'
--stop-time=10 ns|bad unit name for '10 ns'
--stop-time=10xs|bad unit name for '10xs'
--stop-time=10nsx|bad unit name for '10nsx'
--stop-time=10000000000000sec|bad value in '--stop-time=10000000000000sec'
--stop-time=99999999999999999999fs|bad value in '--stop-time=99999999999999999999fs'
--stop-delta=12a|bad value in '--stop-delta=12a'
--stop-delta=-1|bad value in '--stop-delta=-1'
--stop-delta=99999999999999999999999|bad value in '--stop-delta=99999999999999999999999'
--max-stack-alloc=|bad value in '--max-stack-alloc='
--max-stack-alloc=4194304|bad value in '--max-stack-alloc=4194304'
--threads=2147483648|bad value in '--threads=2147483648'
--assert-level=Error|bad argument for --assert-level option, try --help
--backtrace-severity=all|bad argument for --backtrace-severity option, try --help
--asserts=on|bad argument for --asserts option, try --help
--ieee-asserts=|unknown run option '--ieee-asserts=', try --help
--ieee-asserts=off|bad argument for --ieee-asserts option, try --help
--activity=|bad argument for --activity, try --help
--activity=max|bad argument for --activity, try --help
--atol=1e|bad value in '--atol=1e'
TABLE

expect option_stop_delta_large 0 "" "" -- "$B" --stop-delta=99999999999 --no-run
expect option_stop_time_units 0 "" "" -- "$B" --stop-time=10NS --stop-time=ns --stop-time=2sec --no-run
expect option_max_stack_alloc_limit 0 "" "" -- "$B" --max-stack-alloc=4194303 --no-run
expect option_plus_ignored 0 "" "" -- "$B" +anything --no-run
expect option_double_dash 0 "" "" -- "$B" --no-run -- --bogus
expect option_expect_failure_first 0 "P:error: unknown run option '--bogus', try --help" "" -- "$B" --expect-failure --bogus
expect option_expect_failure_after_bad 1 "P:error: unknown run option '--bogus', try --help" "" -- "$B" --bogus --expect-failure
expect option_deprecated 0 "P:warning: option --stack-size is deprecated
P:warning: option --stack-max-size is deprecated" "" -- "$B" --stack-size=1 --stack-max-size= --no-run
expect option_reals 0 "" "" -- "$B" --atol=1e-5 --rtol=0.5 --step=2 --no-run

expect run_no_run 0 "" "" -- "$B" --no-run
expect run_expect_failure_none 1 "P:error: error expected, but none occurred" "" -- "$B" --expect-failure --no-run

finish
