#!/usr/bin/env python3
"""Reads a VCD file independently of the writer and prints what the tests compare.

  vcd_values.py FILE decls        one line per scope and variable: "scope a.b", "var a.b.x TYPE SIZE RANGE"
  vcd_values.py FILE values PATH  the value sequence of the variable PATH (dotted scopes): "TIME VALUE" lines
  vcd_values.py FILE each DIR PATH...  the value sequence of each PATH, as "values" prints it, in DIR/PATH
  vcd_values.py FILE times        every time line, in order
Times are in the file's timescale units. Exits 2 on a malformed file.
"""
import signal
import sys

signal.signal(signal.SIGPIPE, signal.SIG_DFL)  # a reader that stops early is no error


def fail(msg):
    sys.stderr.write("vcd_values: %s\n" % msg)
    sys.exit(2)


def parse(path):
    with open(path, "r", encoding="latin-1") as f:
        tokens = f.read().split()
    scopes, decls, ids, values, times = [], [], {}, {}, []
    i, n = 0, len(tokens)
    time = None
    in_defs = True
    while i < n:
        t = tokens[i]
        if in_defs:
            if t in ("$date", "$version", "$timescale", "$comment"):
                j = tokens.index("$end", i)
                i = j + 1
                continue
            if t == "$scope":
                scopes.append(tokens[i + 2])
                decls.append("scope " + ".".join(scopes))
                if tokens[i + 3] != "$end":
                    fail("bad $scope")
                i += 4
                continue
            if t == "$upscope":
                if not scopes or tokens[i + 1] != "$end":
                    fail("bad $upscope")
                scopes.pop()
                i += 2
                continue
            if t == "$var":
                j = tokens.index("$end", i)
                vtype, size, code, name = tokens[i + 1:i + 5]
                rng = " ".join(tokens[i + 5:j])
                full = ".".join(scopes + [name.split("[")[0]])
                decls.append(("var %s %s %s %s" % (full, vtype, size, name[len(name.split("[")[0]):] + rng)).rstrip())
                ids.setdefault(code, []).append(full)
                values[full] = []
                i = j + 1
                continue
            if t == "$enddefinitions":
                if scopes or tokens[i + 1] != "$end":
                    fail("bad $enddefinitions")
                in_defs = False
                i += 2
                continue
            fail("unexpected token %r in declarations" % t)
        if t in ("$dumpvars", "$dumpall", "$dumpon", "$dumpoff", "$end"):
            i += 1  # section keywords of other writers: the values inside count as changes
            continue
        if t.startswith("#"):
            time = int(t[1:])
            if times and time <= times[-1]:
                fail("time going backwards at #%d" % time)
            times.append(time)
            i += 1
            continue
        if time is None:
            fail("value before the first time")
        if t[0] in "bBrRsS":
            val, code = t[1:], tokens[i + 1]
            i += 2
        else:
            val, code = t[0], t[1:]
            i += 1
        if code not in ids:
            fail("unknown identifier %r" % code)
        for full in ids[code]:
            values[full].append((time, val))
    if in_defs:
        fail("declarations without $enddefinitions")
    return decls, values, times


def main():
    if len(sys.argv) < 3:
        fail("usage: vcd_values.py FILE decls|values PATH|each DIR PATH...|times")
    decls, values, times = parse(sys.argv[1])
    what = sys.argv[2]
    if what == "decls":
        print("\n".join(decls))
    elif what == "values":
        if sys.argv[3] not in values:
            fail("no variable %s" % sys.argv[3])
        for t, v in values[sys.argv[3]]:
            print(t, v)
    elif what == "each":
        # One parse for all the variables a test compares.
        for path in sys.argv[4:]:
            if path not in values:
                fail("no variable %s" % path)
            with open("%s/%s" % (sys.argv[3], path), "w") as f:
                f.writelines("%s %s\n" % tv for tv in values[path])
    elif what == "times":
        print("\n".join(str(t) for t in times))
    else:
        fail("unknown request " + what)


if __name__ == "__main__":
    main()
