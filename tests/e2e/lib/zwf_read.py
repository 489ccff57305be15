#!/usr/bin/env python3
"""Reads a zwf waveform file independently of the writer and prints what the tests compare.

  zwf_read.py FILE header          the 16 header bytes in hexadecimal
  zwf_read.py FILE sections        "TAG POSITION" per directory entry, checked against the scan
  zwf_read.py FILE strings         the string table, one per line
  zwf_read.py FILE hier            one line per element: "scope a.b", "sig a.b.x KIND TYPE n1,n2,..."
  zwf_read.py FILE initial PATH    "TIME VALUE" of the object PATH in the snapshot
  zwf_read.py FILE values PATH     "TIME VALUE" lines of the object PATH (dotted); a composite's
                                   value is the concatenation of its scalar elements; one
                                   line per time, the last value of that time
  zwf_read.py FILE each DIR PATH...  the "values" lines of each PATH in DIR/PATH
Times are in the design's resolution unit. Exits 2 on a malformed file.
"""
import signal
import math
import struct
import sys

signal.signal(signal.SIGPIPE, signal.SIG_DFL)


def fail(msg):
    sys.stderr.write("zwf_read: %s\n" % msg)
    sys.exit(2)


class Reader:
    def __init__(self, data):
        self.d = data
        self.p = 0
        self.order = "<"

    def byte(self):
        if self.p >= len(self.d):
            fail("unexpected end of file at %d" % self.p)
        b = self.d[self.p]
        self.p += 1
        return b

    def fixed(self, fmt, n):
        if self.p + n > len(self.d):
            fail("unexpected end of file at %d" % self.p)
        v = struct.unpack(self.order + fmt, self.d[self.p:self.p + n])[0]
        self.p += n
        return v

    def i32(self):
        return self.fixed("i", 4)

    def i64(self):
        return self.fixed("q", 8)

    def f64(self):
        return self.fixed("d", 8)

    def uleb(self):
        v, shift = 0, 0
        while True:
            b = self.byte()
            v |= (b & 0x7F) << shift
            shift += 7
            if not b & 0x80:
                return v

    def sleb(self):
        v, shift = 0, 0
        while True:
            b = self.byte()
            v |= (b & 0x7F) << shift
            shift += 7
            if not b & 0x80:
                if b & 0x40:
                    v -= 1 << shift
                return v

    def tag(self):
        if self.p + 4 > len(self.d):
            fail("unexpected end of file at %d" % self.p)
        t = self.d[self.p:self.p + 4]
        self.p += 4
        if t[3] != 0 or not all(65 <= c <= 90 for c in t[:3]):
            fail("bad tag %r at %d" % (t, self.p - 4))
        return t[:3].decode()

    def expect_tag(self, want):
        at = self.p
        got = self.tag()
        if got != want:
            fail("expected %s at %d, got %s" % (want, at, got))
        return at

    def zero_word(self):
        if self.fixed("I", 4) != 0:
            fail("reserved word not 0 at %d" % (self.p - 4))

    def size_order(self):
        g = self.d[self.p:self.p + 4]
        self.p += 4
        if g[0] not in (1, 2) or list(g[1:]) != [4, 1, 0]:
            fail("bad size and order group %r" % g)
        self.order = "<" if g[0] == 1 else ">"


SCOPE_KINDS = {3: "block", 4: "if-generate", 5: "for-generate", 6: "instance", 7: "package"}
SIG_KINDS = {16: "signal", 17: "in", 18: "out", 19: "inout", 20: "buffer", 21: "linkage"}
MODE_OF_KIND = {22: "b1", 23: "e8", 25: "i32", 26: "i64", 27: "f64", 28: "i32", 29: "i64"}


class Zwf:
    def __init__(self, path, keep_values=True):
        self.keep_values = keep_values  # the changes of each step, which only a values request reads
        with open(path, "rb") as f:
            self.data = f.read()
        r = self.r = Reader(self.data)
        self.scanned = []  # (tag, position) in file order
        self.strings = []
        self.types = [None]  # by type identifier
        self.known = {}
        self.decls = []  # (path, kind, typid, numbers)
        self.snapshot = None  # (time, {number: value})
        self.steps = []  # (time, {number: value})
        if self.data[:9] != b"ZELKwave\n":
            # a file of a run that never started holds only the directory and the tail
            self.header = None
            self.read_tail_only()
            return
        self.header = self.data[:16]
        if list(self.data[9:12]) != [16, 0, 1]:
            fail("bad header")
        r.p = 12
        r.size_order()
        self.read_strings()
        self.read_types()
        self.read_known()
        self.read_hierarchy()
        self.scanned.append(("EOH", r.expect_tag("EOH")))
        at = r.p
        t = r.tag()
        if t == "SNP":
            self.scanned.append(("SNP", at))
            self.read_snapshot()
            at = r.p
            t = r.tag()
        if t == "CYC":
            self.scanned.append(("CYC", at))
            self.read_cycles()
            at = r.p
            t = r.tag()
        if t != "DIR":
            fail("expected DIR at %d, got %s" % (at, t))
        self.read_directory(at)

    def read_tail_only(self):
        r = self.r
        r.p = 0
        at = r.p
        if r.tag() != "DIR":
            fail("expected DIR at 0")
        self.read_directory(at)

    # -- header part --
    def read_strings(self):
        r = self.r
        self.scanned.append(("STR", r.expect_tag("STR")))
        r.zero_word()
        n, total = r.i32(), r.i32()
        prev = b""
        for k in range(n):
            if k == 0:
                plen = 0
            else:
                plen, mult = 0, 1
                while True:
                    b = r.byte()
                    if 128 <= b <= 159:
                        plen += (b - 128) * mult
                        mult *= 32
                    elif b <= 31:
                        plen += b * mult
                        break
                    else:
                        fail("bad prefix length byte %d" % b)
            start = r.p
            while r.p < len(r.d) and not (r.d[r.p] <= 31 or 128 <= r.d[r.p] <= 159):
                r.p += 1
            s = prev[:plen] + r.d[start:r.p]
            if r.p == start or (k > 0 and s <= prev):
                fail("strings not distinct and sorted")
            self.strings.append(s.decode("latin-1"))
            prev = s
        if sum(len(s) for s in self.strings) != total:
            fail("string length sum %d, header says %d" % (sum(len(s) for s in self.strings), total))
        if r.byte() != 0:
            fail("STR end byte")
        if r.tag() != "EOS":
            fail("no EOS")

    def strid(self):
        k = self.r.uleb()
        if k == 0:
            return None
        if k > len(self.strings):
            fail("string id %d out of range" % k)
        return self.strings[k - 1]

    def typid(self):
        k = self.r.uleb()
        if k < 1 or k >= len(self.types):
            fail("type id %d refers forward or out of range" % k)
        return k

    def base_of(self, k):
        while self.types[k]["kind"] in (34, 35, 37, 38, 39):
            k = self.types[k]["base"]
        return k

    def read_range(self):
        r = self.r
        rk = r.byte()
        kind, down = rk & 0x7F, bool(rk & 0x80)
        if kind in (22, 23):
            left, right = r.byte(), r.byte()
        elif kind in (25, 28, 26, 29):
            left, right = r.sleb(), r.sleb()
        elif kind == 27:
            left, right = r.f64(), r.f64()
        else:
            fail("bad range kind %d" % rk)
        return (kind, left, right, down)

    def is_unbounded(self, k):
        t = self.types[k]
        if t["kind"] in (31, 37, 39):
            return True
        if t["kind"] == 32:
            return any(self.is_unbounded(e) for _, e in t["elements"])
        return False

    def read_bounds(self, base):
        """Composite bounds of base type `base`: a nested structure of ranges."""
        t = self.types[base]
        if t["kind"] == 31:
            ranges = [self.read_range() for _ in t["indexes"]]
            el = None
            if self.is_unbounded(t["element"]):
                el = self.read_bounds(self.base_of(t["element"]))
            return {"ranges": ranges, "element": el}
        if t["kind"] == 32:
            els = {}
            for name, et in t["elements"]:
                if self.is_unbounded(et):
                    els[name] = self.read_bounds(self.base_of(et))
            return {"elements": els}
        return None

    def read_types(self):
        r = self.r
        self.scanned.append(("TYP", r.expect_tag("TYP")))
        r.zero_word()
        n = r.i32()
        for _ in range(n):
            kind = r.byte()
            t = {"kind": kind}
            t["name"] = self.strid()
            if kind in (22, 23):
                t["literals"] = [self.strid() for _ in range(r.uleb())]
            elif kind in (25, 26, 27):
                pass
            elif kind in (28, 29):
                t["units"] = [(self.strid(), r.sleb()) for _ in range(r.uleb())]
            elif kind == 31:
                t["element"] = self.typid()
                t["indexes"] = [self.typid() for _ in range(r.uleb())]
            elif kind == 32:
                t["elements"] = []
                for _ in range(r.uleb()):
                    nm = self.strid()
                    t["elements"].append((nm, self.typid()))
            elif kind == 34:
                t["base"] = self.typid()
                t["range"] = self.read_range()
            elif kind == 35:
                t["base"] = self.typid()
                t["bounds"] = self.read_bounds(self.base_of(t["base"]))
            elif kind in (37, 39):
                t["base"] = self.typid()
            elif kind == 38:
                t["base"] = self.typid()
                b = self.base_of(t["base"])
                t["bounds"] = self.read_bounds(b) if self.is_unbounded(b) else None
            else:
                fail("bad type kind %d" % kind)
            self.types.append(t)
        if r.byte() != 0:
            fail("TYP end byte")

    def read_known(self):
        r = self.r
        self.scanned.append(("WKT", r.expect_tag("WKT")))
        r.zero_word()
        while True:
            code = r.byte()
            if code == 0:
                break
            if code not in (1, 2, 3):
                fail("bad well-known code %d" % code)
            self.known[{1: "boolean", 2: "bit", 3: "std_ulogic"}[code]] = self.typid()

    # -- hierarchy --
    @staticmethod
    def length(rng):
        _, left, right, down = rng
        n = (left - right + 1) if down else (right - left + 1)
        return max(n, 0)

    def scalars(self, k, bounds=None):
        """Scalar base types of the sub-elements of type k, in element order."""
        t = self.types[k]
        kind = t["kind"]
        if kind in MODE_OF_KIND:
            return [k]
        if kind == 34:
            return self.scalars(t["base"])
        if kind in (35, 37, 38, 39):
            return self.scalars(t["base"], t.get("bounds") if bounds is None else bounds)
        if kind == 31:
            if bounds is None:
                fail("array without bounds")
            count = 1
            for rng in bounds["ranges"]:
                count *= self.length(rng)
            return self.scalars(t["element"], bounds["element"]) * count
        if kind == 32:
            out = []
            for name, et in t["elements"]:
                out += self.scalars(et, bounds["elements"].get(name) if bounds else None)
            return out
        fail("no scalars for kind %d" % kind)

    def read_hierarchy(self):
        r = self.r
        self.scanned.append(("HIE", r.expect_tag("HIE")))
        r.zero_word()
        self.nbr_scopes, self.nbr_decls, self.nbr_kernel = r.i32(), r.i32(), r.i32()
        self.elements = []
        self.mode_of = {}  # signal number -> (mode, scalar type)
        path = []
        while True:
            k = r.byte()
            if k == 0:
                if path:
                    fail("unclosed scope")
                break
            if k == 15:
                if not path:
                    fail("15 outside a scope")
                path.pop()
                continue
            name = self.strid() or ""
            full = ".".join(path + [name])
            if k in SCOPE_KINDS:
                if k == 5:
                    tid = self.typid()
                    mode = MODE_OF_KIND[self.types[self.scalars(tid)[0]]["kind"]]
                    self.read_value(mode)
                self.elements.append("scope %s %s" % (SCOPE_KINDS[k], full))
                path.append(name)
            elif k == 13:
                self.elements.append("process %s" % full)
            elif k in SIG_KINDS:
                tid = self.typid()
                sc = self.scalars(tid)
                nums = [r.uleb() for _ in sc]
                for n, st in zip(nums, sc):
                    self.mode_of.setdefault(n, (MODE_OF_KIND[self.types[st]["kind"]], st))
                self.decls.append((full, SIG_KINDS[k], tid, nums))
                self.elements.append("sig %s %s %s %d" % (full, SIG_KINDS[k], self.type_name(tid), len(nums)))
            else:
                fail("bad hierarchy kind %d" % k)
        self.nbr_signals = max(self.mode_of) if self.mode_of else 0
        if sorted(self.mode_of) != list(range(1, self.nbr_signals + 1)):
            fail("signal numbers not dense")

    def type_name(self, k):
        t = self.types[k]
        if t["name"] is not None:
            return t["name"]
        return "(" + self.type_name(t["base"]) + ")" if "base" in t else "?"

    # -- values --
    def read_value(self, mode):
        r = self.r
        if mode in ("b1", "e8"):
            return r.byte()
        if mode == "e32":
            return r.uleb()
        if mode in ("i32", "i64"):
            return r.sleb()
        return r.f64()

    def read_snapshot(self):
        r = self.r
        r.zero_word()
        t = r.i64()
        vals = {}
        for n in range(1, self.nbr_signals + 1):
            vals[n] = self.read_value(self.mode_of[n][0])
        if r.tag() != "ESN":
            fail("no ESN")
        self.snapshot = (t, vals)

    def read_cycles(self):
        # The bulk of a long run's file, decoded in one loop over local names with the reader's
        # own checks (a method call per byte costs seconds on a file of a few megabytes); most
        # numbers take one byte, which the loop reads first.
        r = self.r
        t = r.i64()
        d, p, end = r.d, r.p, len(r.d)
        # How each signal's value is coded, by number: 0 one byte, 1 signed and 2 unsigned
        # LEB128, 3 a double.
        codes = [None] * (self.nbr_signals + 1)
        for n, (mode, _) in self.mode_of.items():
            codes[n] = 0 if mode in ("b1", "e8") else 1 if mode in ("i32", "i64") else 2 if mode == "e32" else 3
        ncodes = len(codes)
        double = struct.Struct(r.order + "d")
        keep = self.keep_values
        steps = self.steps
        first = True
        try:
            while True:
                if not first:
                    b = d[p]
                    p += 1
                    if b < 0x80:
                        v = b - 0x80 if b & 0x40 else b
                    else:
                        v, shift = b & 0x7F, 7
                        while True:
                            b = d[p]
                            p += 1
                            v |= (b & 0x7F) << shift
                            shift += 7
                            if not b & 0x80:
                                if b & 0x40:
                                    v -= 1 << shift
                                break
                    if v == -1:
                        break
                    if v < 0:
                        fail("negative time delta")
                    t += v
                first = False
                vals, n = {}, 0
                while True:
                    b = d[p]
                    p += 1
                    if b < 0x80:
                        dn = b
                    else:
                        dn, shift = b & 0x7F, 7
                        while True:
                            b = d[p]
                            p += 1
                            dn |= (b & 0x7F) << shift
                            shift += 7
                            if not b & 0x80:
                                break
                    if dn == 0:
                        break
                    n += dn
                    code = codes[n] if n < ncodes else None
                    if code is None:
                        fail("change of unknown signal %d" % n)
                    if code == 0:
                        v = d[p]
                        p += 1
                    elif code == 3:
                        if p + 8 > end:
                            raise IndexError
                        v = double.unpack_from(d, p)[0]
                        p += 8
                    else:
                        v, shift = 0, 0
                        while True:
                            b = d[p]
                            p += 1
                            v |= (b & 0x7F) << shift
                            shift += 7
                            if not b & 0x80:
                                if code == 1 and b & 0x40:
                                    v -= 1 << shift
                                break
                    if keep:
                        vals[n] = v
                steps.append((t, vals))
        except IndexError:
            fail("unexpected end of file at %d" % p)
        r.p = p
        if r.tag() != "ECY":
            fail("no ECY")

    def read_directory(self, at):
        r = self.r
        self.scanned.append(("DIR", at))
        r.size_order()
        self.directory = []
        for _ in range(r.i32()):
            tg = r.tag()
            self.directory.append((tg, r.i32()))
        if r.tag() != "EOD":
            fail("no EOD")
        tai = r.p
        r.expect_tag("TAI")
        r.size_order()
        self.dir_pos = r.i32()
        if r.p != len(r.d):
            fail("bytes after TAI")
        if len(self.data) - tai != 12:
            fail("tail not 12 bytes")

    def value_text(self, n, v):
        mode, st = self.mode_of[n]
        t = self.types[st]
        if mode in ("b1", "e8"):
            lit = t["literals"][v]
            return lit[1:-1] if lit.startswith("'") and len(lit) == 3 else lit
        if mode == "f64" and math.isnan(v):
            return "-nan" if math.copysign(1.0, v) < 0 else "nan"
        return repr(v) if mode == "f64" else str(v)

    def values(self, path):
        decl = next((d for d in self.decls if d[0] == path), None)
        if decl is None:
            fail("no object " + path)
        nums = decl[3]
        cur = dict(self.snapshot[1])

        def text():
            return "".join(self.value_text(n, cur[n]) for n in nums)

        # One value per time, the last one of that time, as a VCD reader sees it: the snapshot
        # at time 0 is followed by the changes of the first cycle at the same time.
        out = [(self.snapshot[0], text())]
        for t, ch in self.steps:
            if not any(n in ch for n in nums):
                continue
            cur.update(ch)
            s = text()
            if out[-1][0] == t:
                out.pop()
            if not out or out[-1][1] != s:
                out.append((t, s))
        return out

    def initial(self, path):
        decl = next((d for d in self.decls if d[0] == path), None)
        if decl is None:
            fail("no object " + path)
        return "".join(self.value_text(n, self.snapshot[1][n]) for n in decl[3])


def check_sections(z):
    """The directory and the tail agree with the sections the scan found."""
    if [t for t, _ in z.directory] != [t for t, _ in z.scanned]:
        fail("directory %s does not match the file %s" % (z.directory, z.scanned))
    for (t, p), (_, q) in zip(z.directory, z.scanned):
        if p != q and p != -1:
            fail("directory says %s at %d, found at %d" % (t, p, q))
    dir_at = dict(z.scanned)["DIR"]
    if z.dir_pos not in (dir_at, -1):
        fail("tail points at %d, DIR is at %d" % (z.dir_pos, dir_at))


def main():
    if len(sys.argv) < 3:
        fail("usage: zwf_read.py FILE header|sections|strings|hier|values PATH|each DIR PATH...")
    what = sys.argv[2]
    z = Zwf(sys.argv[1], keep_values=what in ("values", "each", "initial"))
    if what == "header":
        print(" ".join("%02x" % b for b in z.header))
    elif what == "sections":
        check_sections(z)
        for t, p in z.directory:
            print(t, p)
    elif what == "strings":
        for s in z.strings:
            print(s)
    elif what == "hier":
        print("counts %d %d %d" % (z.nbr_scopes, z.nbr_decls, z.nbr_kernel))
        for k, v in sorted(z.known.items()):
            print("known %s %s" % (k, z.type_name(v)))
        for e in z.elements:
            print(e)
    elif what == "initial":
        print(z.snapshot[0], z.initial(sys.argv[3]))
    elif what == "values":
        for t, v in z.values(sys.argv[3]):
            print(t, v)
    elif what == "each":
        # One parse for all the objects a test compares.
        for path in sys.argv[4:]:
            with open("%s/%s" % (sys.argv[3], path), "w") as f:
                f.writelines("%s %s\n" % tv for tv in z.values(path))
    else:
        fail("unknown request " + what)


if __name__ == "__main__":
    main()
