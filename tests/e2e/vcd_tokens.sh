#!/usr/bin/env bash
# A VCD that every reader takes whole: each value and each name is one token of printable ASCII.
# The wave_names fixture takes a character signal through all 256 characters and declares
# extended identifiers with a blank, a backslash and a character above 127. GTKWave's vcd2fst
# reads the VCD, fst2vcd prints it back: every change of every variable is there, and the
# character values decode to the literals, as in the FST file the run wrote itself, which keeps
# the names as they are.
. "$(dirname "$0")/lib/check.sh"
F="$(realpath "$1")/tests/fixture_wave_names"

expect names_run 0 "P:info: simulation stopped by --stop-time @256ns" "" -- "$F" --stop-time=256ns --vcd=w.vcd --vcd-enums --vcd-nodate --fst=w.fst
cd "$work" || exit 1
timeout 20 vcd2fst w.vcd v.fst >/dev/null 2>&1 && timeout 20 fst2vcd v.fst >v.vcd 2>/dev/null
check names_vcd2fst_reads $?
timeout 20 fst2vcd w.fst >f.vcd 2>/dev/null
check names_fst2vcd_reads $?

py - w.vcd v.vcd f.vcd <<'EOF'
import re, sys
ours, via_fst, fst = (open(p, "rb").read() for p in sys.argv[1:])
failed = []
def fail(what):
    failed.append(what)
    print("FAIL: " + what)

# The literals of character as the system names them: control characters by name, the others
# between quotes.
controls = ("nul soh stx etx eot enq ack bel bs ht lf vt ff cr so si dle dc1 dc2 dc3 dc4 nak syn "
            "etb can em sub esc fsp gsp rsp usp").split()
def literal(c):
    if c < 32: return controls[c].encode()
    if c == 127: return b"del"
    if 128 <= c < 160: return b"c%d" % c
    return b"'" + bytes([c]) + b"'"

# What a reader takes from an escaped value: \ooo, or a backslash before one character.
singles = {b"n": b"\n", b"t": b"\t", b"r": b"\r", b"a": b"\a", b"b": b"\b", b"f": b"\f", b"v": b"\v"}
def decode(tok):
    return re.sub(rb"\\([0-7]{3}|.)", lambda m: bytes([int(m[1], 8)]) if len(m[1]) == 3
                  else singles.get(m[1], m[1]), tok, flags=re.S)

# 1. Our file: printable ASCII and line feeds only, one token per name and per value.
if any(b != 10 and not 32 <= b < 127 for b in ours):
    fail("ours_printable")
for line in ours.split(b"\n"):
    if line.startswith(b"$var") and len(line.split(b" ")) != 6:
        fail("ours_var_one_token: %r" % line)
    if line[:1] == b"s" and len(line.split(b" ")) != 2:
        fail("ours_value_one_token: %r" % line)

# The changes of each variable of a file printed by fst2vcd, by name: [(time, value)].
def changes(text):
    ids, out, t = {}, {}, None
    for line in text.split(b"\n"):
        if line.startswith(b"$var"):
            f = line.split(b" ")
            ids[f[3]] = b" ".join(f[4:-1])  # the name as printed, blanks and all
            out[ids[f[3]]] = []
        elif line.startswith(b"#"):
            t = int(line[1:])
        elif line[:1] == b"s":
            v, code = line[1:].rsplit(b" ", 1)
            out[ids[code]].append((t, decode(v)))
        elif line[:1] in (b"0", b"1") and line[1:] in ids:
            out[ids[line[1:]]].append((t, line[:1]))
    return out, t

want_c = [(c * 1000000, literal(c)) for c in range(256)]
want_blank = [(0, b"0")] + [(c * 1000000, b"01"[c % 2:c % 2 + 1]) for c in range(1, 256)]
want_one = [(0, b"0"), (1000000, b"1")]
# Read through vcd2fst, a name is shown as the VCD writes it: a blank or a character above 127
# as \ooo, every other character, backslashes included, as itself (so the name \040\ shows as
# itself). The FST file holds the names themselves.
raw = [b"\\a b\\", b"\\x\\\\y\\", b"\\caf\xe9\\", b"\\040\\"]
for label, text, names in (("via_fst", via_fst, [b"\\a\\040b\\", b"\\x\\\\y\\", b"\\caf\\351\\", b"\\040\\"]),
                           ("fst", fst, raw)):
    got, end = changes(text)
    if sorted(got) != sorted([b"c"] + names):
        fail("%s_names: %r" % (label, sorted(got)))
        continue
    for name, want in [(b"c", want_c), (names[0], want_blank)] + [(n, want_one) for n in names[1:]]:
        if got[name] != want:
            bad = [w for w in want if w not in got[name]][:3]
            fail("%s_values_%s: %d changes, missing %r" % (label, name.decode("latin-1"), len(got[name]), bad))
    if end is None or end < 255000000:
        fail("%s_end_time: %r" % (label, end))
sys.exit(1 if failed else 0)
EOF
check names_values_and_names_read_back $?

finish
