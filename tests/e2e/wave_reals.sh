#!/usr/bin/env bash
# Reals in every dump: a real signal through ties, NaN of both signs, infinities, signed zero,
# subnormals and the extremes. The fixture reports each value with its 'image; each writer's
# file, read back by its own reader, holds that value at the same time: the VCD writers the
# very text, the zwf writer the same double, the FST file the same double as fst2vcd prints it.
. "$(dirname "$0")/lib/check.sh"
F="$(realpath "$1")/tests/fixture_reals"
LIB="$(dirname "$(realpath "$0")")/lib"

(cd "$work" && "$F" --stop-time=30ns --vcd=r.vcd --vcd-nodate --wave=r.zwf --fst=r.fst >images.txt 2>err.txt &&
  "$F" --stop-time=30ns --vcdgz=r.vcd.gz --vcd-nodate >/dev/null 2>>err.txt)
check reals_runs $?
[ ! -s "$work/err.txt" ]; check reals_runs_quiet $?

cd "$work" || exit 1
py "$LIB/vcd_values.py" r.vcd values reals.r >vcd.txt
gzip -t r.vcd.gz && gzip -dc r.vcd.gz >z.vcd && py "$LIB/vcd_values.py" z.vcd values reals.r >vcdgz.txt
py "$LIB/zwf_read.py" r.zwf values reals.r >zwf.txt
# The FST file declares the root instance's signals outside any scope.
timeout 20 fst2vcd r.fst 2>/dev/null >f.vcd && py "$LIB/vcd_values.py" f.vcd values r >fst.txt

# compare KIND FILE: each line of FILE ("TIME VALUE") against the image reported at that time
# (the last one of a time, as a dump keeps it).
compare() {
  py - "$1" images.txt "$2" <<'EOF'
import math, re, struct, sys
kind, images, dump = sys.argv[1:]
scale = {"fs": 1, "ps": 10**3, "ns": 10**6, "us": 10**9, "ms": 10**12, "sec": 10**15}
want = []
for line in open(images):
    m = re.match(r"reals\.vhd:9:26:@(\d+)(fs|ps|ns|us|ms|sec):\(report note\): r=(\S+)$", line)
    if not m:
        sys.exit("not a report line: " + line)
    t = int(m[1]) * scale[m[2]]
    if want and want[-1][0] == t:
        want.pop()
    want.append((t, m[3]))

def value(text):
    return float(text.replace("nan", "NaN"))

def same_double(a, b):
    if math.isnan(a) or math.isnan(b):
        return math.isnan(a) and math.isnan(b) and math.copysign(1, a) == math.copysign(1, b)
    return struct.pack("<d", a) == struct.pack("<d", b)

def as_fst2vcd(v):  # the reader prints 16 significant digits
    if math.isnan(v):
        return "-nan" if math.copysign(1, v) < 0 else "nan"
    if math.isinf(v):
        return "-inf" if v < 0 else "inf"
    return "%.16g" % v

got = [tuple(l.split(" ", 1)) for l in open(dump).read().splitlines()]
got = [(int(t), v) for t, v in got]
if len(got) != len(want) or len(want) < 20:
    sys.exit("%d values, %d images" % (len(got), len(want)))
for (tw, w), (tg, g) in zip(want, got):
    ok = tw == tg and {
        "text": lambda: g == w,
        "double": lambda: same_double(value(g), value(w)),
        "fst": lambda: g == as_fst2vcd(value(w)),
    }[kind]()
    if not ok:
        sys.exit("@%d: image %s, dump %s" % (tw, w, g))
EOF
}
compare text vcd.txt; check reals_vcd_image_text $?
compare text vcdgz.txt; check reals_vcdgz_image_text $?
compare double zwf.txt; check reals_zwf_same_double $?
compare fst fst.txt; check reals_fst_same_double $?

finish
