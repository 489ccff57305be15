#!/usr/bin/env python3
"""Compares the value changes a VPI client reported ("vc TIME NAME VALUE" lines, TIME in the
VCD's units, the values read at the start at time 0 first) with a VCD of the same run, variable
by variable, step by step: per time step the last value reported must be the value the VCD
holds then, and each sequence of distinct values must be the same.

  vc_vs_vcd.py VC_FILE VCD_FILE    prints one line per difference; exits 1 on any
"""
import sys


def vcd_values(path):
    """The value sequences of the VCD, by dotted name, read by the tests' own reader."""
    import importlib.util
    import os
    spec = importlib.util.spec_from_file_location("vcd_values", os.path.join(os.path.dirname(__file__), "vcd_values.py"))
    src = open(spec.origin).read().replace("\nmain()\n", "\n")
    ns = {"__name__": "vcd_values"}
    exec(compile(src, spec.origin, "exec"), ns)
    return ns["parse"](path)[1]


def steps(seq):
    """The last value of each time, consecutive equal values merged."""
    last = {}
    for t, v in seq:
        last[t] = v
    out = []
    for t in sorted(last):
        if not out or out[-1][1] != last[t]:
            out.append((t, last[t]))
    return out


def widen(v, n):
    """A VCD vector shortened on the left is extended as the format says."""
    if len(v) >= n:
        return v
    return (v[0] if v[0] in "xXzZuU" else "0") * (n - len(v)) + v


def main():
    reported = {}
    for line in open(sys.argv[1]):
        f = line.split()
        if f and f[0] == "vc":
            reported.setdefault(f[2], []).append((int(f[1]), f[3]))
    dumped = vcd_values(sys.argv[2])
    bad = 0
    for name, seq in sorted(reported.items()):
        if name not in dumped:
            print("no VCD variable %s" % name)
            bad += 1
            continue
        n = len(seq[0][1])
        a, b = steps(seq), steps([(t, widen(v, n)) for t, v in dumped[name]])
        if a != b:
            print("%s: reported %s, dumped %s" % (name, a[:12], b[:12]))
            bad += 1
    if not reported:
        print("nothing reported")
        bad += 1
    sys.exit(1 if bad else 0)


main()
