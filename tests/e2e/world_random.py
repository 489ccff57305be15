#!/usr/bin/python3
"""The run's edges under a random oracle of the test's own.

Each case draws a run of the simulator (test_spi_link1, or the fixture world_random when the
design itself must end the run or write files, or the fixture delta for --stop-delta) from three
axes: the way it ends, where its outputs go, and what a plug-in's ordinary code does beside it
(tests/vpi/vpi_world_random.c), then at most one of the wider axes (widen()). The oracle says
what docs/process.md and docs/outputs.md promise for that case and checks the run against it: each output complete (read back here, by gzip and
fst2vcd) or absent, and named where the docs say so; every line whole, none lost, doubled or out
of order; one end; the status of the docs' table; the end within a bounded time once asked for.

  world_random.py BUILD [--seed S] [--cases N] [--part P/Q] [--jobs J]   a seeded campaign
  world_random.py BUILD --case S:I [--show] [--narrow]                  one case, decoded
                                                 (--narrow: as drawn before the wider axes)
  world_random.py BUILD --found                     the kept cases of world_random_found.txt

A case that breaks a promise is put in a fault class (see classify()). world_random_known.txt
says which classes are known to fail today: such a case prints "known fault: CLASS" and does not
fail the run; a class marked "fixed" there fails it like any new fault.

Readings of the docs where they leave a choice, as this oracle takes them:
- An end routine's exit(N) after the run's own end: the first end's verdict stands. An
  interrupted run keeps 128 + the signal, a failed one 1 (0 under --expect-failure), and a
  non-zero N is kept only when the run had otherwise ended with 0; the run's one end line stays
  the only one.
- A stop request while the run's thread is blocked (a routine that waits for a peer, the end
  routine): the run ends within a bounded time (4 s here) with 128 + the signal; each output is
  then complete, or absent (named or not, as at an end at once).
- An end at once (SIGQUIT, SIGUSR1, a second request): each output complete or absent; nothing
  need name it.
- A reader of standard output that goes away, or /dev/full there: status 1 and
  "cannot write STD_OUTPUT" (a dump on standard output may be named by its option's file).
- A plug-in thread's end in the first milliseconds may come before the run made an output: it is
  then absent and named by nothing, and counts as no output lost (process.md: each unfinished
  output is removed and named; one not begun is not unfinished). That an output made then is
  named is pinned by world_end.sh's psl_thread_abort_made, which ends the thread the moment the
  report exists.
- --psl-report on standard output is an option error (outputs.md: any other output on standard
  output's own file).
- A write the C library makes by itself for a plug-in (a printf that fills stdout's buffer, a
  plug-in's own buffer, a thread's printf) into a pipe while the plug-in's handler lacks
  SA_RESTART fails as in any program: the C library gives its buffer up on EINTR, so that the
  plug-in's own lines may be cut (the rest of the line lost, the next text glued to the piece) or
  lost, never doubled or out of order. The run then says "cannot write STD_OUTPUT" and fails
  (status 1, or a status that tells of a failure already); with no such line nothing is lost.
- A plug-in's own full buffer (setvbuf) that the C library writes out inside a line into standard
  error's file, where a dump on standard output moved stdout: the run's lines there start a line
  of their own, so that the plug-in's line reads as a piece before them and its rest after.
  Where the C library gave a piece's rest up instead, the run's next line follows the piece on
  its line (9091:313): a pipe's last byte cannot be read back. The same in standard output's own
  regular file: an end at once's line there starts a line of its own after the piece, and the
  plug-in's thread, still running, writes the rest after it (8080:209).
- A signal that ends the process at once before the options are decoded ends it before an option
  error is said: its status then, or the option error's 1.

The wider axes (widen(): at most one a case) and their readings, the edges' exact rules as
docs/process.md and docs/outputs.md state them:
- An end at once (SIGQUIT, SIGUSR1, a second request, a blocked run's bound) keeps a VCD and a zwf
  file whole, cut back to their last complete time step: one removed and named is a fault, unless
  the request came in the run's first 50 ms (an output not yet made is named by nothing). A gzip
  VCD or an FST may still be removed and named.
- A routine that computes (CPU time) for 1-5 s is a run on its way: one SIGTERM, SIGINT or SIGHUP
  stops it at the end of its step ("simulation stopped @T by SIGTERM", 128 + the signal, every
  output complete), within 4 s after the routine's work. An end routine that computes gets its
  time too: the request changes neither the end line nor the status, and the routine's results
  file is written.
- Every wait is bounded once an end is asked: the design's file on a FIFO or a pipe whose reader
  stalled, or on a FIFO nobody opens, does not keep a request from ending the run within 4 s; the end is then a
  stop or an end at once ("simulation stopped @T" or "ended at once", 128 + the signal), the file's
  reader keeps the lines it got (the last may be cut); the text given up may be said ("cannot
  write wr1.txt") and the status then 1.
- While the end routine blocks: a plug-in thread's exit(N) says no second end line, the status by
  the table of a later exit (process.md: N after 0) or the first end's 0 standing; a second
  signal says none either, and the status is the first end's or that signal's. An exit handler's
  exit(N) follows the same table: it changes no status other than 0, nor the end line. (The first end's line and
  verdict stand.)
- A helper a plug-in starts (fork and exec, posix_spawn, system: its standard streams on
  /dev/null) that outlives the run holds no descriptor of the run's outputs (every descriptor the
  run opens is close-on-exec; the ones the test passed to the run are the test's), and a FIFO
  reader of a dump gets its end of file within 1 s of the run's end.
- vpi_printf and vpi_mcd_printf lines into a stalled pipe or a terminal beside a plug-in's handler
  without SA_RESTART every 1-5 ms: every line there, status 0 (outputs.md: an interrupted write is
  taken up again; a full pipe is waited for).
- A plug-in's own signal stack of 4-8 KiB (above the kernel's floor) beside its timer and a
  request: nothing changes.
- Write faults below the run (tests/support/write_faults.c, preloaded in the plain build only):
  short writes, EINTR and EAGAIN on the run's descriptors change nothing; ENOSPC on a regular file
  (a full disk) is "cannot write NAME" and status 1 (under --expect-failure too), that output
  anything, the run possibly stopped early.
"""
import argparse
import concurrent.futures
import gzip
import json
import os
import random
import re
import select
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.realpath(__file__))
sys.path.insert(0, os.path.join(HERE, "lib"))
import zwf_read  # noqa: E402  the test's own reader of zwf files

KNOWN_FILE = os.path.join(HERE, "world_random_known.txt")
FOUND_FILE = os.path.join(HERE, "world_random_found.txt")
SIGS = {"INT": 2, "HUP": 1, "TERM": 15, "QUIT": 3, "USR1": 10, "ABRT": 6}
UNITS = {"fs": 1, "ps": 10**3, "ns": 10**6, "us": 10**9, "ms": 10**12, "sec": 10**15}


# ---------------------------------------------------------------- drawing a case



def proc_cpu(pid):
    """The process's CPU time in seconds (all its threads), None once it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except (OSError, IndexError, ValueError):
        return None

def draw(seed, index, wide=True):
    """The case of (seed, index): a plain dict, the same on every machine. wide=False: the case
    as drawn before the wider axes (widen()) came, as the found list's older cases were."""
    c = draw_narrow(seed, index)
    if wide:
        widen(c, random.Random("%d/%d/wide" % (seed, index)))
    return c


def draw_narrow(seed, index):
    r = random.Random("%d/%d" % (seed, index))
    c = {"seed": seed, "index": index, "expect_failure": r.random() < 0.2}
    end = r.choice(["stop_time"] * 4 + ["stop_delta", "design", "design", "routine", "routine",
                                        "thread", "thread", "signal", "signal", "signal", "block", "reader"])
    plugin = {}
    c["prog"] = "spi"
    c["long"] = end in ("thread", "signal", "block", "reader")
    if end == "stop_delta":
        c["prog"] = "delta"
        c["end"] = {"kind": "stop_delta", "n": r.randint(1, 2000)}
    elif end == "design":
        c["prog"] = "fix"
        kind = r.choice(["finish", "stop", "assert", "null", "bound", "segv", "bus"])
        c["end"] = {"kind": kind, "at": r.randint(0, 3000), "status": r.choice([0, 0, 3, 42])}
    elif end == "routine":
        c["end"] = {"kind": r.choice(["rexit", "rexit", "rabort", "rfault"]), "n": r.choice([0, 3]),
                    "at": r.randint(0, 400)}
        plugin["end"] = "exit%d" % c["end"]["n"] if c["end"]["kind"] == "rexit" else c["end"]["kind"][1:]
    elif end == "thread":
        c["end"] = {"kind": r.choice(["texit", "tabort", "tfault"]), "n": r.choice([0, 3]),
                    "ms": r.randint(0, 150)}
        plugin["thend"] = "exit%d" % c["end"]["n"] if c["end"]["kind"] == "texit" else c["end"]["kind"][1:]
        plugin["thend_ms"] = c["end"]["ms"]
    elif end == "signal":
        sig = r.choice(["INT", "HUP", "TERM", "TERM", "QUIT", "USR1"])
        twice = sig in ("INT", "HUP", "TERM") and r.random() < 0.3
        c["end"] = {"kind": "signal", "sig": sig, "times": 2 if twice else 1,
                    "delay_ms": r.choice([0, r.randint(0, 20), r.randint(0, 100)]),
                    "gap_ms": r.randint(0, 500) if twice else 0}
    elif end == "block":
        c["end"] = {"kind": "block", "sig": r.choice(["TERM", "INT", "HUP"]), "where": r.choice(["routine", "endcb"]),
                    "at": r.randint(0, 200), "delay_ms": r.randint(50, 150)}
        if c["end"]["where"] == "routine":
            plugin["end"] = "block"
            plugin["end_ns"] = c["end"]["at"]
        else:
            plugin["endcb"] = "block"
            c["long"] = False
    elif end == "reader":
        # Only the reader of standard output going away ends the run: something writes there.
        c["end"] = {"kind": "reader"}
        if r.random() < 0.5:
            plugin["cb"] = r.choice([1, 7, 50])
            plugin["cbio"] = r.choice(["vpi", "printf", "fwrite"])
    else:
        c["end"] = {"kind": "stop_time"}
    if end == "routine":
        plugin["end_ns"] = c["end"]["at"]
    if c["prog"] == "fix":
        c["files"] = r.choice([0, 0, 1, r.randint(1, 20), r.randint(1, 300)])
        c["busy"] = c["files"] > 0 and c["files"] <= 20 and r.random() < 0.5
        c["report"] = r.choice([0, 1, r.randint(1, 50)])
    # The end routine's exit after the run's own end.
    if c["end"]["kind"] not in ("thread", "block", "texit", "tabort", "tfault") and end != "block" \
            and r.random() < 0.25:
        plugin["endcb"] = "exit%d" % r.choice([0, 0, 3])
    # Stop time: short runs end by it; long ones are ended otherwise before it comes.
    if c["long"]:
        c["stop"] = "10sec"
    elif c["prog"] == "spi":
        c["stop"] = "%dus" % r.randint(1, 300) if r.random() < 0.7 else "%dns" % r.randint(1, 5000)
    elif c["prog"] == "fix":
        c["stop"] = "%dns" % r.randint(1, 4000)
    else:
        c["stop"] = None
    # The plug-in's ordinary code.
    if c["prog"] != "delta" and (plugin or r.random() < 0.6):
        if r.random() < 0.6 and "cb" not in plugin:
            plugin["cb"] = r.choice([1, 3, 7, 50, 333])
            plugin["cbio"] = r.choice(["vpi", "vpi", "printf", "fwrite"])
        if r.random() < 0.35:
            plugin["threads"] = r.randint(1, 4)
            plugin["tlines"] = r.choice([10, 200, 2000])
            plugin["tgap"] = r.choice([0, 10, 200])
            plugin["tio"] = r.choice(["printf", "fwrite", "write"])
        if r.random() < 0.4:
            plugin["timer"] = r.randint(20, 3000)
            if r.random() < 0.5:
                plugin["restart"] = ""
        if r.random() < 0.2:
            plugin["altstack"] = ""
        if r.random() < 0.15:
            plugin["setvbuf"] = r.choice(["full", "line", "none", "65520", "4096"])
        if r.random() < 0.1:
            c["trace"] = True
    c["plugin"] = plugin if plugin or c["prog"] != "delta" and r.random() < 0.5 else None
    # Each case stays small: a routine every nanosecond, 50 us at most.
    if (c.get("plugin") or {}).get("cb") == 1 and c["stop"] and c["stop"].endswith("us"):
        c["stop"] = "%dus" % min(int(c["stop"][:-2]), 50)
    # Outputs.
    c["stdout"] = "closed" if end == "reader" else r.choice(["file", "file", "pipe", "pipe", "slow", "closed", "full"])
    if c["stdout"] == "closed":
        c["closed_after"] = r.choice([1, r.randint(1, 200), r.randint(1, 70000)])
    if c["stdout"] == "full" and c["long"]:
        c["stdout"] = "file"
    c["dumps"] = {}
    on_stdout = False
    for d in ["vcd", "vcdgz", "fst", "wave"]:
        if r.random() < 0.3:
            where = ["file", "file", "fifo", "pipe"] + (["stdout"] if d in ("vcd", "wave") else [])
            if d == "fst":
                where = ["file"]
            w = r.choice(where)
            if w == "stdout":
                if on_stdout:
                    w = "file"
                on_stdout = True
            c["dumps"][d] = w
    # --vcd and --vcdgz together are an option error (outputs.md): a few cases keep both, the rest
    # one of them, so that the refusal does not hide the rest of the world.
    if "vcd" in c["dumps"] and "vcdgz" in c["dumps"] and r.random() < 0.85:
        del c["dumps"]["vcdgz"]
    if c["prog"] != "spi":
        c["dumps"].pop("fst", None)  # the fixtures have no signal: no FST file is written
    c["psl"] = r.choice([None, None, None, "file", "fifo", "pipe", "stdout"]) if c["prog"] == "spi" else None
    c["disp_time"] = c["prog"] == "spi" and not c["long"] and r.random() < 0.25
    if c["disp_time"] and c["stop"].endswith("us"):
        c["stop"] = "%dus" % min(int(c["stop"][:-2]), 40)
    # A reader that goes away only stops a run that writes to it again.
    if end == "reader" and not (c.get("plugin") or {}).get("cb") and not on_stdout:
        c["dumps"][r.choice(["vcd", "wave"])] = "stdout"
    elif c["long"] and c["stdout"] == "closed" and not (c.get("plugin") or {}).get("cb") and not on_stdout:
        c["stdout"] = "pipe"
    return c


# The wider axes: at most one a case, drawn by weight; the rest of the case stays as drawn.
# Those that take seconds (a routine that computes, a reader that stalls for a second) are
# rarer, so that the suite's seed stays quick.
WIDE = [("ffile", 6), ("eintr", 4), ("burn", 1), ("child", 6), ("atexit", 6), ("endblock", 6),
        ("smallstack", 5), ("wfault", 10), (None, 55)]
ATEXIT_ENDS = ("stop_time", "stop_delta", "finish", "stop", "assert", "null", "bound", "segv", "bus",
               "rexit", "rabort", "rfault", "reader")


def widen(c, r):
    axis = r.choices([a for a, _ in WIDE], [w for _, w in WIDE])[0]
    if axis is None:
        return
    pl = c["plugin"] if c["plugin"] is not None else {}
    end = c["end"]

    def on_spi(stop):
        # The testbench, its end and plug-in drawn anew for the axis.
        for k in ("files", "busy", "report", "pad", "ffile"):
            c.pop(k, None)
        c["prog"] = "spi"
        c["stop"] = stop
        c["disp_time"] = False

    def long_run():
        c["long"] = True
        c["stop"] = "10sec"
        c["disp_time"] = False
        if c["stdout"] in ("closed", "full"):
            c["stdout"] = "file"

    def signal_end(sigs, **more):
        c["end"] = dict({"kind": "signal", "sig": r.choice(sigs), "times": 1, "delay_ms": r.randint(0, 100),
                         "gap_ms": 0}, **more)

    if axis == "ffile":
        # The design's file 1 a FIFO: a reader that takes K bytes and then stalls, still open; one
        # nobody opens; or a slow reader that takes it all.
        c["prog"] = "fix"
        c["files"] = r.randint(1, 3)
        c["busy"] = True
        c["report"] = r.choice([0, 1, 50])
        c["ffile"] = r.choice(["stall", "stall", "noopen", "slow"])
        c["pad"] = r.choice([0, 200]) if c["ffile"] == "slow" else r.choice([0, 200, 2000])
        c["ffile_k"] = r.choice([0, 4096, 50000])
        c["dumps"].pop("fst", None)
        c["psl"] = None
        c["disp_time"] = False
        pl = {}
        if c["ffile"] == "slow":
            c["end"] = {"kind": "stop_time"}
            c["long"] = False
            c["stop"] = "%dns" % r.randint(100, 2000)
            if c["stdout"] == "closed":
                c["stdout"] = "file"
        else:
            long_run()
            if r.random() < 0.8:
                signal_end(["TERM", "TERM", "INT", "HUP", "QUIT", "USR1"])
                if c["end"]["sig"] in ("TERM", "INT", "HUP") and r.random() < 0.3:
                    c["end"].update(times=2, gap_ms=1500)
            else:
                n = r.choice([0, 3])
                c["end"] = {"kind": "texit", "n": n, "ms": r.randint(100, 300)}
                pl = {"thend": "exit%d" % n, "thend_ms": c["end"]["ms"]}
        if r.random() < 0.4:
            pl.update(cb=7, cbio="vpi")
        c["plugin"] = pl or None
        if c["ffile"] == "stall" and r.random() < 0.3:
            c["ffile_pipe"] = True  # a pipe the test passes, its name wr1.txt a link to /dev/fd/N
    elif axis == "eintr":
        # A plug-in's handler without SA_RESTART every 1-5 ms, its routine's vpi_printf (or
        # vpi_mcd_printf) lines at volume into a reader that stalls for a second or a terminal.
        on_spi("%dus" % r.randint(20, 50))
        c["end"] = {"kind": "stop_time"}
        c["long"] = False
        c["plugin"] = {"cb": 1, "cbio": r.choice(["vpi", "vpi", "mcd"]), "timer": r.randint(1000, 5000)}
        c["stdout"] = r.choice(["stall", "tty"])
        c["dumps"] = {d: w for d, w in c["dumps"].items() if w != "stdout"}
        if c["psl"] == "stdout":
            c["psl"] = None
    elif axis == "burn":
        # A routine that computes for 1-5 s when one request comes, or an end routine that
        # computes and then writes its results file.
        ms = r.randint(1000, 5000)
        if r.random() < 0.5:
            on_spi("10sec")
            long_run()
            signal_end(["TERM", "TERM", "INT", "HUP"], burn=True, delay_ms=r.randint(100, 500))
            c["plugin"] = {"burn_ns": r.randint(0, 200), "burn_ms": ms}
        else:
            on_spi("%dus" % r.randint(1, 100))
            c["long"] = False
            c["end"] = {"kind": "stop_time", "endburn": True, "sig": r.choice(["TERM", "INT", "HUP"]),
                        "delay_ms": r.randint(100, 500)}
            c["plugin"] = {"endcb": "burn%d" % ms}
            if c["stdout"] in ("closed", "full"):
                c["stdout"] = "file"
        if r.random() < 0.4:
            c["plugin"].update(cb=7, cbio="vpi")
    elif axis == "child":
        # A helper the plug-in starts (fork and exec, posix_spawn, system) that outlives the run;
        # the dumps read through FIFOs, so that the readers' end of file shows who holds them.
        if c["prog"] == "delta":
            return
        pl["child"] = r.choice(["fork", "spawn", "system"])
        pl["child_ns"] = r.randint(0, 50)
        c["plugin"] = pl
        if c["stop"] and to_fs(c["stop"]) < 100 * UNITS["ns"]:
            c["stop"] = "1us"
        for d, w in list(c["dumps"].items()):
            if w == "file" and d != "fst" and r.random() < 0.5:
                c["dumps"][d] = "fifo"
    elif axis == "atexit":
        # A plug-in's exit handler that calls exit(N): the first end's status stands, by the table.
        if end["kind"] not in ATEXIT_ENDS and not (end["kind"] == "signal" and end["times"] == 1 and
                                                   end["sig"] in ("TERM", "INT", "HUP")):
            return
        pl["atexit"] = r.choice([0, 3, 42])
        c["plugin"] = pl
    elif axis == "endblock":
        # The end routine blocks (a client waiting for its peer) while a plug-in thread exits or
        # a second signal comes.
        on_spi("%dus" % r.randint(1, 100))
        c["long"] = False
        c["expect_failure"] = False
        how = r.choice(["thread", "signal"])
        c["end"] = {"kind": "endblock", "how": how, "n": r.choice([0, 3]), "ms": r.randint(0, 200),
                    "sig": r.choice(["USR1", "QUIT", "ABRT", "TERM", "INT", "HUP"])}
        c["plugin"] = {"endcb": "block"}
        if how == "thread":
            c["plugin"].update(endthread="exit%d" % c["end"]["n"], endthread_ms=c["end"]["ms"])
        if r.random() < 0.4:
            c["plugin"].update(cb=7, cbio="vpi")
        if c["stdout"] == "closed":
            c["stdout"] = "file"
    elif axis == "smallstack":
        # A signal stack of the plug-in's own of 4-8 KiB, its timer beside, then a request.
        on_spi("10sec")
        long_run()
        signal_end(["INT", "HUP", "TERM"], delay_ms=r.randint(0, 300))
        c["plugin"] = {"altstack": str(r.choice([4096, 5120, 6144, 8192])), "cb": 1, "cbio": "vpi",
                       "timer": r.choice([r.randint(20, 50), r.randint(1000, 5000)])}
        if r.random() < 0.5:
            c["plugin"]["restart"] = ""
        c["dumps"] = {d: w for d, w in c["dumps"].items() if w != "stdout"}
        if c["psl"] == "stdout":
            c["psl"] = None
    elif axis == "wfault":
        # Write faults below the run on one or two of its descriptors: short writes, EINTR and
        # EAGAIN (taken up again: nothing changes), ENOSPC (a full disk, on a regular file).
        names = {"vcd": "o.vcd", "vcdgz": "o.vcd.gz", "fst": "o.fst", "wave": "o.zwf"}
        cands = []
        if c["stdout"] in ("file", "pipe", "slow") and not (pl.get("threads") and pl.get("tio") == "write"):
            # (Not beside a plug-in thread's own write(1), which the shim would cut as well.)
            cands.append(("1", False))
        for d, w in sorted(c["dumps"].items()):
            if w == "file":
                # (A part of the path: "o.fst" is the FST's hierarchy and packed files too.)
                cands.append((names[d], True))
            elif w == "fifo":
                cands.append((names[d] + ".fifo", False))
        if c["psl"] == "file":
            cands.append(("r.json", True))
        for i in range(1, min(c.get("files") or 0, 3) + 1):
            cands.append(("wr%d.txt" % i, True))
        if c.get("trace"):
            cands.append(("trace.txt", True))
        if not cands:
            return
        on = r.sample(cands, min(len(cands), r.choice([1, 1, 2])))
        rates = [r.choice([0, 50, 300]), r.choice([0, 50, 300]), r.choice([0, 20, 100]), 0]
        if any(f for _, f in on) and r.random() < 0.4:
            rates[3] = r.choice([20, 100, 300])
        c["wf"] = {"on": [t for t, _ in on], "enospc_on": [t for t, f in on if f],
                   "rates": rates, "seed": r.randint(1, 10**6)}
        if c.get("files") and c.get("busy"):
            # A design's line longer than a stream's buffer, as a long report line is.
            c["pad"] = r.choice([0, 0, 9000])
    c["wide"] = axis


def decode(c):
    """The case as a user would type it: environment, command, redirections."""
    cmd, env, notes = command(c, {"vcd": "o.vcd", "vcdgz": "o.vcd.gz", "fst": "o.fst", "wave": "o.zwf",
                                  "psl": "r.json"})
    out = c["stdout"]
    if out == "closed":
        out = "| head -c %d" % c["closed_after"]
    elif out == "slow":
        out = "| (slow reader)"
    elif out == "pipe":
        out = "| cat"
    elif out == "stall":
        out = "| (sleep 1; cat)"
    elif out == "tty":
        out = "(standard output a terminal, read slowly)"
    elif out == "full":
        out = "> /dev/full"
    else:
        out = "> out"
    text = " ".join("%s=%s" % kv for kv in sorted(env.items()))
    text += (" " if text else "") + " ".join(shlex.quote(a) for a in cmd) + " " + out + " 2>err"
    end = c["end"]
    if end["kind"] == "signal":
        notes.append("kill -%s %s ms after the run catches SIGTERM%s" % (
            end["sig"], end["delay_ms"], ", again %d ms later" % end["gap_ms"] if end["times"] == 2 else ""))
    if end["kind"] == "block":
        notes.append("kill -%s %d ms after the run catches SIGTERM, while the %s blocks" % (
            end["sig"], end["delay_ms"], "routine" if end["where"] == "routine" else "end routine"))
    if end["kind"] == "signal" and end.get("burn"):
        notes.append("(the request while the routine computes)")
    if end.get("endburn"):
        notes.append("kill -%s %d ms after the end routine begins to compute" % (end["sig"], end["delay_ms"]))
    if end["kind"] == "endblock":
        notes.append("while the end routine blocks: " + (
            "its thread's exit(%d) %d ms later" % (end["n"], end["ms"]) if end["how"] == "thread" else
            "kill -%s %d ms later" % (end["sig"], end["ms"])))
    if c.get("ffile"):
        notes.append(("wr1.txt a pipe: " if c.get("ffile_pipe") else "wr1.txt a FIFO: ") + {"stall": "its reader takes %d bytes, then stalls" % c["ffile_k"],
                                           "noopen": "nobody opens it", "slow": "its reader is slow"}[c["ffile"]])
    for d, w in sorted(c["dumps"].items()):
        if w in ("fifo", "pipe"):
            notes.append("%s read through a %s" % (d, w))
    if c["psl"] in ("fifo", "pipe"):
        notes.append("psl report read through a " + c["psl"])
    return text + "".join("\n    # " + n for n in notes)


def command(c, names):
    """The command line, the environment and notes; names: each output's path."""
    progs = {"spi": "test_spi_link1", "fix": "tests/fixture_world_random", "delta": "tests/fixture_delta"}
    cmd = [progs[c["prog"]]]
    env = {}
    notes = []
    if c["plugin"] is not None:
        cmd.append("--vpi=tests/vpi/vpi_world_random.so")
        for k, v in sorted(c["plugin"].items()):
            cmd.append("+%s=%s" % (k, v) if v != "" else "+" + k)
    if c["stop"]:
        cmd.append("--stop-time=" + c["stop"])
    if c["end"]["kind"] == "stop_delta":
        cmd.append("--stop-delta=%d" % c["end"]["n"])
    opts = {"vcd": "--vcd", "vcdgz": "--vcdgz", "fst": "--fst", "wave": "--wave"}
    for d, w in sorted(c["dumps"].items()):
        cmd.append("%s=%s" % (opts[d], "-" if w == "stdout" else names[d]))
        if d in ("vcd", "vcdgz") and "--vcd-nodate" not in cmd:
            cmd.append("--vcd-nodate")
    if c["psl"]:
        cmd.append("--psl-report=" + ("/dev/stdout" if c["psl"] == "stdout" else names["psl"]))
    if c.get("trace"):
        cmd.append("--vpi-trace=trace.txt")
    if c["disp_time"]:
        cmd.append("--disp-time")
    if c["expect_failure"]:
        cmd.append("--expect-failure")
    if c["prog"] == "fix":
        end = c["end"]
        env.update({"WR_FILES": str(c["files"]), "WR_BUSY": "1" if c["busy"] else "0",
                    "WR_REPORT": str(c["report"])})
        if end["kind"] in ("finish", "stop", "assert", "null", "bound", "segv", "bus"):
            env.update({"WR_END": end["kind"], "WR_END_NS": str(end["at"]), "WR_STATUS": str(end["status"])})
        if c.get("pad"):
            env["WR_PAD"] = str(c["pad"])
    if c.get("wf"):
        wf = c["wf"]
        env.update({"LD_PRELOAD": "tests/write_faults.so", "WF_ON": ",".join(wf["on"]),
                    "WF_FULL": ",".join(wf["enospc_on"]), "WF_RATES": ",".join(map(str, wf["rates"])),
                    "WF_SEED": str(wf["seed"])})
    return cmd, env, notes


# ---------------------------------------------------------------- running a case


class Reader(threading.Thread):
    """Reads one pipe: all of it, slowly, or K bytes and then closes it."""

    def __init__(self, fd, how="all", limit=0):
        super().__init__(daemon=True)
        self.fd, self.how, self.limit = fd, how, limit
        self.data = bytearray()
        self.closed_at = None
        self.eof = False

    def run(self):
        try:
            if self.how == "stall":
                time.sleep(1)
            while True:
                if self.how in ("slow", "tty"):
                    time.sleep(0.002)
                try:
                    b = os.read(self.fd, 4096 if self.how in ("slow", "tty") else 65536)
                except OSError:
                    b = b""  # a terminal's master reads EIO once no one holds the terminal
                if not b:
                    self.eof = True
                    break
                self.data += b
                if self.how == "closed" and len(self.data) >= self.limit:
                    del self.data[self.limit:]
                    break
        finally:
            self.closed_at = time.monotonic()
            os.close(self.fd)


class FifoReader(threading.Thread):
    """Reads a FIFO: all of it (limit None), slowly, or LIMIT bytes and then nothing more while
    it holds it open (a reader that stalled), until the run has ended."""

    def __init__(self, path, limit=None, slow=False):
        super().__init__(daemon=True)
        self.path = path
        self.data = bytearray()
        self.opened = False
        self.limit, self.slow = limit, slow
        self.eof_at = None
        self.stalled = threading.Event()

    def run(self):
        # Opened without waiting for a writer: a run that never opens the FIFO leaves no
        # reader blocked behind it.
        fd = os.open(self.path, os.O_RDONLY | os.O_NONBLOCK)
        self.opened = True
        try:
            writer_seen = False
            while True:
                if self.limit is not None and len(self.data) >= self.limit:
                    self.stalled.set()
                    while not self.stop:
                        time.sleep(0.01)
                    self.drain(fd)
                    break
                if self.slow:
                    time.sleep(0.002)
                ready, _, _ = select.select([fd], [], [], 0.05)
                if self.stop and not ready:
                    # The run has ended: what it wrote before it ended is all there, however
                    # late this thread comes to it.
                    self.drain(fd)
                    break
                if not ready:
                    continue
                b = os.read(fd, 4096 if self.slow else
                            65536 if self.limit is None else max(1, min(65536, self.limit - len(self.data))))
                if b:
                    writer_seen = True
                    self.data += b
                elif writer_seen:
                    self.eof_at = time.monotonic()
                    break
                else:
                    time.sleep(0.005)
        finally:
            os.close(fd)

    def drain(self, fd):
        while True:
            try:
                b = os.read(fd, 65536)
            except BlockingIOError:
                return
            if not b:
                return
            self.data += b

    stop = False


def children_hold(c, work, pipes, passed, fifos, ended):
    """What a helper the plug-in started and that outlives the run holds of the run's outputs:
    a descriptor of its (not one the test passed to the run, which any child inherits), and the
    FIFO readers that had no end of file when the run ended. The helper is ended then."""
    if not (c["plugin"] or {}).get("child"):
        return None
    path = os.path.join(work, "child.pid")
    t0 = time.monotonic()
    while not os.path.exists(path) and time.monotonic() - t0 < 0.2:
        time.sleep(0.01)
    if not os.path.exists(path):
        return None  # the run ended before its routine started the helper
    try:
        pid = int(open(path).read().split()[0])
    except (OSError, ValueError, IndexError):
        return None
    # A forked helper holds every descriptor of the run until its exec, which a loaded machine
    # makes late: its own are read once it runs the helper's program.
    t0 = time.monotonic()
    while time.monotonic() - t0 < 10:
        try:
            with open("/proc/%d/comm" % pid) as f:
                if f.read().strip() == "sleep":
                    break
        except OSError:
            break
        time.sleep(0.005)
    held = []
    try:
        for fd in os.listdir("/proc/%d/fd" % pid):
            if int(fd) < 3 or int(fd) in passed:
                continue
            try:
                target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
            except OSError:
                continue
            m = re.fullmatch(r"pipe:\[(\d+)\]", target)
            if target.startswith(work + "/") or m and int(m.group(1)) in pipes:
                held.append("fd %s: %s" % (fd, os.path.relpath(target, work) if target.startswith(work) else target))
        # A FIFO's reader gets its end of file when the run ends.
        while time.monotonic() - ended < 1.0 and any(f.eof_at is None and f.data and f.limit is None
                                                     for f in fifos.values()):
            time.sleep(0.01)
        for name, f in sorted(fifos.items()):
            if f.eof_at is None and f.data and f.limit is None:
                held.append("%s's FIFO reader had no end of file 1 s after the run ended" % name)
    except FileNotFoundError:
        pass  # the helper is gone already
    finally:
        try:
            os.kill(pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass
    return held


def catches_term(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("SigCgt:"):
                    return int(line.split()[1], 16) & (1 << 14) != 0
    except OSError:
        return False
    return False


def run_case(c, build, slow, work):
    names = {"vcd": "o.vcd", "vcdgz": "o.vcd.gz", "fst": "o.fst", "wave": "o.zwf", "psl": "r.json"}
    fds_for_child = []
    readers = {}
    fifos = {}
    for d, w in list(c["dumps"].items()) + ([("psl", c["psl"])] if c["psl"] else []):
        if w == "pipe":
            r, wfd = os.pipe()
            fds_for_child.append(wfd)
            names[d] = "/dev/fd/%d" % wfd
            readers[d] = Reader(r)
        elif w == "fifo":
            p = os.path.join(work, names[d] + ".fifo")
            os.mkfifo(p)
            names[d] = p
            fifos[d] = FifoReader(p)
    # The design's file 1 on a FIFO (the FIFO axis).
    ffile = None
    if c.get("ffile_pipe"):
        r, wfd = os.pipe()
        fds_for_child.append(wfd)
        os.symlink("/dev/fd/%d" % wfd, os.path.join(work, "wr1.txt"))
        ffile = FifoReader("/proc/self/fd/%d" % r, c["ffile_k"])
        fifos["wr1"] = ffile
        ffile.own_fd = r  # closed once the reader has its own
    elif c.get("ffile"):
        p = os.path.join(work, "wr1.txt")
        os.mkfifo(p)
        if c["ffile"] != "noopen":
            ffile = FifoReader(p, c["ffile_k"] if c["ffile"] == "stall" else None, c["ffile"] == "slow")
            fifos["wr1"] = ffile
    cmd, env, _ = command(c, names)
    cmd[0] = os.path.join(build, cmd[0])
    if "LD_PRELOAD" in env:
        shim = os.path.join(build, env["LD_PRELOAD"])
        # The checked build has no shim (its sanitizer's run time must come first): no faults.
        for k in ("LD_PRELOAD", "WF_ON", "WF_FULL", "WF_RATES", "WF_SEED"):
            env.pop(k)
        if os.path.exists(shim) and slow == 1:
            env.update(LD_PRELOAD=shim, WF_ON=",".join(c["wf"]["on"]), WF_LOG=os.path.join(work, "wf.log"),
                       WF_FULL=",".join(c["wf"]["enospc_on"]),
                       WF_RATES=",".join(map(str, c["wf"]["rates"])), WF_SEED=str(c["wf"]["seed"]))
    if c["plugin"] is not None:
        cmd[1] = "--vpi=" + os.path.join(build, "tests/vpi/vpi_world_random.so")
    full_env = dict(os.environ)
    full_env.update(env)
    for f in fifos.values():
        f.start()
    while any(not f.opened for f in fifos.values()):
        time.sleep(0.001)
    if ffile is not None and getattr(ffile, "own_fd", None) is not None:
        os.close(ffile.own_fd)
    out_reader = None
    pipes = set()  # the inodes of the pipes the run's outputs go through
    for d, rd in readers.items():
        pipes.add(os.fstat(rd.fd).st_ino)
    if c["stdout"] in ("pipe", "slow", "closed", "stall"):
        r, w = os.pipe()
        stdout = w
        pipes.add(os.fstat(r).st_ino)
        out_reader = Reader(r, {"pipe": "all", "slow": "slow", "closed": "closed", "stall": "stall"}[c["stdout"]],
                            c.get("closed_after", 0))
    elif c["stdout"] == "tty":
        master, stdout = os.openpty()
        out_reader = Reader(master, "tty")
    elif c["stdout"] == "full":
        stdout = os.open("/dev/full", os.O_WRONLY)
    else:
        stdout = os.open(os.path.join(work, "out"), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    stderr = os.open(os.path.join(work, "err"), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    start = time.monotonic()
    # Dispositions as in a terminal: SIGQUIT and SIGINT at their default even in a background job.
    p = subprocess.Popen(cmd, cwd=work, env=full_env, stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr,
                         pass_fds=fds_for_child, restore_signals=True,
                         preexec_fn=lambda: [signal.signal(s, signal.SIG_DFL) for s in (signal.SIGINT, signal.SIGQUIT)])
    os.close(stdout)
    os.close(stderr)
    for fd in fds_for_child:
        os.close(fd)
    if out_reader:
        out_reader.start()
    for rd in readers.values():
        rd.start()
    asked = None  # when the end was asked for, for the bounded time
    end = c["end"]
    cap = 15 * slow
    pl = c["plugin"] or {}
    burn = pl.get("burn_ms", 0) / 1000.0 + (int(pl["endcb"][4:]) / 1000.0 if pl.get("endcb", "").startswith("burn")
                                             else 0)
    cap += burn

    def wait_mark(name):
        # The plug-in's mark that its routine works or blocks now.
        t0 = time.monotonic()
        while not os.path.exists(os.path.join(work, name)) and p.poll() is None and \
                time.monotonic() - t0 < 10 * slow:
            time.sleep(0.002)

    if end["kind"] in ("signal", "block"):
        t0 = time.monotonic()
        while not catches_term(p.pid) and p.poll() is None and time.monotonic() - t0 < 10 * slow:
            time.sleep(0.001)
        if end.get("burn"):
            wait_mark("burning")
        if ffile is not None and c["ffile"] == "stall":
            # The request once the reader stalled and the pipe had time to fill.
            ffile.stalled.wait(5 * slow)
            time.sleep(0.1)
        time.sleep(end["delay_ms"] / 1000.0)
        if p.poll() is None:
            asked = time.monotonic()
            p.send_signal(SIGS[end["sig"]])
            if end.get("times") == 2:
                time.sleep(end["gap_ms"] / 1000.0)
                if p.poll() is None:
                    p.send_signal(SIGS[end["sig"]])
    elif end["kind"] in ("texit", "tabort", "tfault"):
        asked = start + end["ms"] / 1000.0
    elif end.get("endburn"):
        wait_mark("endcb_burning")
        time.sleep(end["delay_ms"] / 1000.0)
        if p.poll() is None:
            asked = time.monotonic()
            p.send_signal(SIGS[end["sig"]])
    elif end["kind"] == "endblock":
        wait_mark("endcb_blocked")
        time.sleep(end["ms"] / 1000.0)
        asked = time.monotonic()
        if end["how"] == "signal" and p.poll() is None:
            p.send_signal(SIGS[end["sig"]])
    hung = False
    if asked is not None:
        cap = min(cap, asked - start + 5 * slow + (burn if end.get("burn") or end.get("endburn") else 0))
    # A run that computes is on its way: a loaded machine gives its CPU time slowly, so each
    # interval in which its CPU time grew by a tenth of the interval or more moves the bound on.
    # An absolute bound still ends a run that computes for good.
    cpu_seen, cpu_at, extra = proc_cpu(p.pid), time.monotonic(), 0.0
    while p.poll() is None:
        now = time.monotonic()
        if out_reader and out_reader.closed_at is not None and not out_reader.eof:
            cap = min(cap, out_reader.closed_at - start + 5 * slow)
        if now - cpu_at >= 0.25:
            cpu = proc_cpu(p.pid)
            if cpu is not None and cpu_seen is not None and cpu - cpu_seen >= 0.1 * (now - cpu_at):
                extra += now - cpu_at
            cpu_seen, cpu_at = cpu, now
        if now - start > min(cap + extra, 60 * slow):
            hung = True
            p.kill()
            p.wait()
            break
        time.sleep(0.002)
    ended = time.monotonic()
    child = children_hold(c, work, pipes, fds_for_child, fifos, ended)
    for f in fifos.values():
        f.stop = True
    for t in list(readers.values()) + list(fifos.values()) + ([out_reader] if out_reader else []):
        t.join(10)
    if out_reader and c["stdout"] == "closed" and not out_reader.eof:
        asked = out_reader.closed_at
    obs = {"rc": p.returncode, "hung": hung, "secs": ended - start,
           "after_ask": None if asked is None else ended - asked, "child": child,
           "cpu_extra": extra}
    if out_reader:
        obs["stdout"] = bytes(out_reader.data)
        if c["stdout"] == "tty":
            obs["stdout"] = obs["stdout"].replace(b"\r\n", b"\n")  # the terminal's own line ends
        obs["stdout_eof"] = out_reader.eof
    elif c["stdout"] == "file":
        obs["stdout"] = open(os.path.join(work, "out"), "rb").read()
        obs["stdout_eof"] = True
    else:
        obs["stdout"] = b""
        obs["stdout_eof"] = False
    obs["stderr"] = open(os.path.join(work, "err"), "rb").read()
    obs["outputs"] = {}
    for d in list(c["dumps"]) + (["psl"] if c["psl"] else []):
        w = c["dumps"].get(d) if d != "psl" else c["psl"]
        if w == "pipe":
            obs["outputs"][d] = bytes(readers[d].data)
        elif w == "fifo":
            obs["outputs"][d] = bytes(fifos[d].data)
        elif w == "file":
            path = os.path.join(work, names[d])
            obs["outputs"][d] = open(path, "rb").read() if os.path.exists(path) else None
        else:
            obs["outputs"][d] = "stdout"
    obs["leftovers"] = [f for f in ("o.fst.hier", "o.fst.pak") if os.path.lexists(os.path.join(work, f))]
    obs["files"] = {}
    for i in range(1, (c.get("files") or 0) + 1):
        path = os.path.join(work, "wr%d.txt" % i)
        if i == 1 and c.get("ffile"):
            obs["files"][i] = bytes(ffile.data) if ffile is not None else None
            continue
        obs["files"][i] = open(path, "rb").read() if os.path.exists(path) else None
    for name in ("results.txt",):
        path = os.path.join(work, name)
        obs[name] = open(path, "rb").read() if os.path.exists(path) else None
    obs["wf"] = []
    if os.path.exists(os.path.join(work, "wf.log")):
        obs["wf"] = [ln.split(None, 2) for ln in open(os.path.join(work, "wf.log")).read().splitlines()]
    if c.get("trace"):
        path = os.path.join(work, "trace.txt")
        obs["trace"] = open(path, "rb").read() if os.path.exists(path) else None
    if "fst" in c["dumps"] and obs["outputs"].get("fst"):
        fv = subprocess.run(["fst2vcd", os.path.join(work, "o.fst")], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, timeout=30)
        obs["fst_ok"] = fv.returncode == 0
    return obs


# ---------------------------------------------------------------- the oracle


def to_fs(text):
    m = re.match(r"^(\d+)(fs|ps|ns|us|ms|sec)$", text)
    return int(m.group(1)) * UNITS[m.group(2)] if m else None


def image_ns(ns):
    """A time as the run writes every time in its text (reports, end lines): in the largest unit
    up to ms that holds it whole, so that time 0 reads "0ms", as --stop-delta's end line has it."""
    v, unit = ns, "ns"
    for bigger in ("us", "ms"):
        if v % 1000:
            break
        v, unit = v // 1000, bigger
    return "%d%s" % (v, unit)


class Expect:
    def __init__(self):
        self.status = set()      # acceptable statuses; -N: ended by signal N
        self.lines = []          # diagnostic lines (regexes), each exactly once, in any stream
        self.maybe = []          # diagnostic lines that may appear
        self.outputs = "complete"  # or "named": absent ones named; "absent_ok": absent allowed;
        #                            "none": an option error, no output made
        self.all_lines = False   # nothing lost: every counted line there
        self.deadline = None     # seconds from the request to the end
        self.partial_last = False  # standard output may end inside a line
        self.unmade_ok = False  # an output may be absent and unnamed: the end came before it was made
        self.files_prefix = False  # the design's files may end short (what was written out)
        self.plugin_cut = False  # the plug-in's own lines may be cut or lost (the C library's write)
        self.stops_early = False  # a reader gone may stop the run before the design's own end
        self.keep_whole = set()  # dumps an end at once keeps whole, never removes
        self.skip_outputs = set()  # outputs a write fault made anything of
        self.results = False  # the end routine's results file written whole


def c_library_may_fail(c):
    """The C library writes a plug-in's text itself into a pipe while a handler of the plug-in's
    lacks SA_RESTART: that write may give its buffer up on EINTR."""
    pl = c["plugin"] or {}
    if pl.get("timer") is None or "restart" in pl or c["stdout"] not in ("pipe", "slow", "closed", "stall", "tty"):
        return False
    # A dump on standard output moves stdout to standard error's file, a file here.
    if "stdout" in c["dumps"].values():
        return False
    own_text = pl.get("cbio") in ("printf", "fwrite") or "setvbuf" in pl and pl.get("cb")
    return bool(own_text or pl.get("threads") and pl.get("tio") in ("printf", "fwrite"))


def effective_end(c):
    """The end that comes first: a design's or a routine's end after the stop time never comes."""
    end = c["end"]
    if c["stop"] and "at" in end and end["kind"] != "block" and \
            end["at"] * UNITS["ns"] > to_fs(c["stop"]):
        return {"kind": "stop_time"}
    return end


def expected(c, prog, obs):
    """What the docs promise for case c (obs: whether standard output's reader went away)."""
    e = Expect()
    P = re.escape(prog) + ":"
    end = effective_end(c)
    ef = c["expect_failure"]
    plugin = c["plugin"] or {}
    k = end["kind"]
    removed_names = []
    verdict = None       # the first end's status, before an end routine's exit

    def normal(line):
        nonlocal verdict
        e.lines.append(line)
        if ef:
            e.lines.append(P + "error: error expected, but none occurred")
            verdict = 1
        else:
            verdict = 0

    def failure(*lines, closing=True):
        nonlocal verdict
        e.lines.extend(lines)
        if ef:
            verdict = 0
        else:
            if closing:
                e.lines.append(P + "error: simulation failed")
            verdict = 1

    def early_at_once():
        # process.md: a signal that ends the process at once does so whenever it comes, before an
        # option error is said too: then its status, the lines so far, nothing made.
        if k == "signal" and end["sig"] in ("QUIT", "USR1") and obs["rc"] in (128 + SIGS[end["sig"]],
                                                                           -SIGS[end["sig"]]):
            e.status = {128 + SIGS[end["sig"]], -SIGS[end["sig"]]}
            e.maybe += e.lines + [P + "info: simulation ended at once by SIG" + end["sig"]]
            e.lines = []
        return e

    if "vcd" in c["dumps"] and "vcdgz" in c["dumps"]:
        # The two VCD options share one writer: the second is an option error, met while the
        # options are read, before --expect-failure (given last) is.
        e.status = {1}
        e.lines = [P + r"error: --vcdgz: file already set"]
        e.outputs = "none"
        if c["stdout"] in ("full", "closed"):
            # The error's line is on standard output, lost with it and named.
            e.maybe = e.lines + [P + r"error: cannot write STD_OUTPUT"]
            e.lines = []
        return early_at_once()
    if c["psl"] == "stdout":
        # outputs.md: the refusal of an output on standard output goes to standard error, so that
        # a standard output that takes nothing loses nothing of it.
        e.status = {0} if ef else {1}
        e.lines = [P + r"error: \S+ and \S+ name the same output"]
        e.maybe.append(P + r"error: cannot write STD_OUTPUT")
        e.outputs = "absent_ok"
        return early_at_once()
    if k == "stop_time":
        # The run stops at its last step before the stop time: the line names that step.
        normal(P + r"info: simulation stopped by --stop-time @\d+(fs|ps|ns|us|ms|sec)")
    elif k == "stop_delta":
        normal(P + r"info: simulation stopped @0ms by --stop-delta=%d" % end["n"])
    elif k == "finish":
        # std.env.finish ends the run as it was asked: its status, its line.
        e.lines.append(r"(%s)?simulation finished @%s with status %d" % (P, image_ns(end["at"]), end["status"]))
        if ef:
            e.lines.append(P + "error: error expected, but none occurred")
            verdict = 1
        else:
            verdict = end["status"]
    elif k == "stop":
        normal(r"(%s)?simulation (stopped|finished) @%s.*" % (P, image_ns(end["at"])))
    elif k == "assert":
        e.lines.append(r"world_random\.vhd:12:5:@%s:\(assertion failure\): wr end" % image_ns(end["at"]))
        failure(P + "error: assertion failed")
    elif k in ("null", "bound", "segv", "bus"):
        first = {"null": "NULL access dereferenced", "bound": r".*bound.*", "segv": r".*(SIGSEGV|NULL access).*",
                 "bus": r".*SIGBUS.*"}[k]
        failure(P + "error: " + first)
    elif k == "rexit":
        e.lines.append(P + r"info: simulation finished @%s by exit\(%d\) in foreign code" % (image_ns(end["at"]), end["n"]))
        if ef:
            e.lines.append(P + "error: error expected, but none occurred")
            verdict = 1
        else:
            verdict = end["n"]
    elif k == "rabort":
        failure(P + "error: SIGABRT raised in foreign code")
    elif k == "rfault":
        failure(P + "error: (SIGSEGV raised in foreign code|NULL access dereferenced)")
    elif k in ("texit", "tabort", "tfault"):
        # A thread's end in the first milliseconds may come before the run made an output: that
        # one is absent and named by nothing, and no output was lost (seed 62:52). An output the
        # run made is removed and named.
        removed_names = [n for n in output_names(c) if ("removed incomplete " + n).encode() in obs["stderr"]]
        e.unmade_ok = True
        if "stdout" in c["dumps"].values() and c["stdout"] == "file" and \
                b"removed incomplete STD_OUTPUT" in obs["stderr"]:
            # An end at once cuts an unfinished dump on standard output's regular file back and
            # names it: an output lost (a dump the run had completed stays, unnamed).
            removed_names.append("STD_OUTPUT")
        e.outputs = "named"
        e.deadline = 4
        e.partial_last = True
        if c.get("ffile") == "stall":
            # The design's text stuck in the stalled FIFO is lost: said, and a failure (process.md,
            # as the same exit from a routine has it).
            removed_names.append("wr1.txt")
            e.maybe.append(P + r"error: cannot write \S*wr1\.txt")
        if k == "texit":
            e.lines.append(P + r"info: simulation ended by exit\(%d\) in another thread" % end["n"])
            if ef:
                e.lines.append(P + "error: error expected, but none occurred")
                verdict = 1
            else:
                verdict = end["n"] if end["n"] != 0 or not removed_names else 1
        else:
            e.lines.append(P + "error: SIG%s raised in another thread" % ("ABRT" if k == "tabort" else "SEGV"))
            verdict = 0 if ef and not removed_names else 1
    elif k == "signal":
        sig = end["sig"]
        e.deadline = 4
        # outputs.md: an end at once keeps a VCD and a zwf whole, cut back to their
        # last complete time step, never removed; one in the first milliseconds may not be made.
        keep = {"vcd", "wave"} if end["delay_ms"] >= 50 or c.get("ffile") or end.get("burn") else set()
        if end.get("burn"):
            # process.md: a routine that computes is a run on its way; one request
            # stops it at the end of its step, however long the routine works.
            e.deadline = 4 + (c["plugin"]["burn_ms"] / 1000.0)
        if sig in ("QUIT", "USR1"):
            e.keep_whole = keep
            e.lines.append(P + "info: simulation ended at once by SIG" + sig)
            verdict = -SIGS[sig]
            e.outputs = "absent_ok"
            e.files_prefix = bool(plugin.get("cb")) or bool(plugin.get("end"))
            # A plug-in's own buffer (setvbuf) is flushed by the C library when full, inside a
            # line as in any program: at an end at once the rest of that line is lost.
            e.partial_last = "setvbuf" in plugin or own_stdio_into_pipe(c) or short_writes_on_text(c)
            # An end at once removes and names what it cannot complete.
            e.maybe.append(P + r"error: removed incomplete .*")
            # A dump into a pipe or a FIFO it cannot end whole: its reader has part of a step.
            e.maybe.append(P + r"error: cannot write \S+")
        elif end["times"] == 2 and end["gap_ms"] > 1000 or c.get("ffile") in ("stall", "noopen"):
            if end["times"] == 2:
                e.lines.append(P + "info: simulation ended at once by SIG" + sig)
            else:
                # A run blocked on a FIFO of the design's (process.md: every wait is
                # bounded once an end is asked): stopped if the step could end, else at once.
                e.lines.append(P + r"info: simulation (stopped @\S+|ended at once) by SIG" + sig)
            e.keep_whole = keep
            verdict = 128 + SIGS[sig]
            e.outputs = "absent_ok"
            e.partial_last = "setvbuf" in plugin or own_stdio_into_pipe(c) or short_writes_on_text(c)
            e.maybe.append(P + r"error: removed incomplete .*")
            # A dump into a pipe or a FIFO it cannot end whole: its reader has part of a step.
            e.maybe.append(P + r"error: cannot write \S+")
        else:
            e.lines.append(P + r"info: simulation stopped @\S+ by SIG" + sig)
            verdict = 128 + SIGS[sig]
    elif k == "reader":
        e.deadline = 4
        verdict = 1
    elif k == "block":
        sig = end["sig"]
        e.deadline = 4
        e.outputs = "absent_ok"
        e.keep_whole = {"vcd", "wave"}  # the VCD of a run that hung is there to look at
        e.maybe.append(P + r"info: simulation (stopped @\S+|ended at once) by SIG" + sig)
        e.maybe.append(P + r"error: removed incomplete .*")
        e.maybe.append(P + r"error: cannot write \S+")
        # The deadline ends the process at once: the rest of a line that a plug-in's own buffer
        # was written out inside is lost, as above (seed 4242:224).
        e.partial_last = "setvbuf" in plugin or own_stdio_into_pipe(c) or short_writes_on_text(c)
        if end["where"] == "endcb":
            # The run's one end line (the request may come before the stop time, in a slow run),
            # then the deadline ends the blocked end routine by the signal, with no line of its
            # own, before the expectation is met.
            e.lines.append(P + r"info: simulation stopped (by --stop-time @\d+(fs|ps|ns|us|ms|sec)|@\S+ by SIG%s)" % sig)
            e.maybe.remove(P + r"info: simulation (stopped @\S+|ended at once) by SIG" + sig)
        verdict = 128 + SIGS[sig]
    elif k == "endblock":
        # The run's one end line, its verdict by the table of a later exit (a thread's exit(N)
        # while the end routine blocks); a second signal then ends the blocked end routine by
        # that signal or leaves the first end's status (process.md: one end), never
        # a second end line.
        normal(P + r"info: simulation stopped by --stop-time @\d+(fs|ps|ns|us|ms|sec)")
        e.deadline = 4
        if end["how"] == "thread":
            if verdict == 0 and end["n"] != 0:
                # The table's N, or the first end's 0 standing (process.md: one end).
                e.status = {0, end["n"]}
        else:
            e.status = {verdict, 128 + SIGS[end["sig"]], -SIGS[end["sig"]]}
    if c.get("ffile") in ("stall", "noopen"):
        # The design's text stuck in the FIFO (or its open) is given up at the end: it may be
        # said, and a failure (process.md).
        e.files_prefix = True
        e.maybe.append(P + r"error: cannot (open|write) \S*wr1\.txt")
        if k == "signal":
            e.status = {1, 128 + SIGS[end["sig"]], -SIGS[end["sig"]]}
    if end.get("endburn"):
        # process.md: an end routine that computes gets its time; a request then
        # changes neither the end nor its status, and its results file is written.
        e.results = True
        e.deadline = 4 + int(plugin["endcb"][4:]) / 1000.0
    if k in ("texit", "tabort", "tfault"):
        for n in removed_names:
            e.maybe.append(P + "error: removed incomplete " + re.escape(n))
    # The end routine's exit after the run's own end: the first end's verdict stands.
    endcb = plugin.get("endcb", "")
    if endcb.startswith("exit") and k not in ("texit", "tabort", "tfault", "block") and \
            not (k == "signal" and (end["sig"] in ("QUIT", "USR1") or end.get("gap_ms", 0) > 1000)):
        n = int(endcb[4:])
        # A success alone: not one that a failure met under --expect-failure.
        if verdict == 0 and n != 0 and not ef:
            verdict = n
    # A plug-in's exit handler's exit(N): the same table (process.md: an exit handler
    # changes neither the end line nor a status other than 0). It never runs after an end at once.
    if "atexit" in plugin and (k in ATEXIT_ENDS or k == "signal" and end["times"] == 1 and
                               end["sig"] in ("TERM", "INT", "HUP")):
        n = plugin["atexit"]
        if verdict == 0 and n != 0 and not ef:
            verdict = n
            e.status = {0, n}  # the table's N, or the first end's 0 standing
    if not e.status:
        e.status = {verdict}
        if verdict is not None and verdict > 128:
            e.status.add(-(verdict - 128))
    # Standard output that takes nothing: the write's failure, status 1.
    gone = c["stdout"] == "closed" and not obs["stdout_eof"]
    # outputs.md: the reader's going stops the run at the end of the time step, before the
    # design's own end (its files then hold the lines up to that step). Whether the reader saw
    # the end of the run's text before it went is a race on a loaded machine: any closed reader.
    e.stops_early = c["stdout"] == "closed"
    if gone or c["stdout"] == "full":
        # A stop by the reader's going has no line; lost output is a failure of its own, under
        # --expect-failure too: the end's lines may be missing wherever they were written.
        e.maybe.extend(e.lines)
        e.lines = []
    if c["stdout"] == "full" or gone:
        e.maybe.append(P + r"error: cannot write \S+")
        e.partial_last = True
        if ef:
            # The run's lines said once standard output failed go to standard error
            # (outputs.md): a stop by the reader's going, no failure before it, says so too.
            e.maybe.append(P + "error: error expected, but none occurred")
    if gone and k == "reader":
        # The reader went away while the run writes on: a stop with no line of its own, status 1.
        e.lines.append(P + r"error: cannot write (STD_OUTPUT|-|/dev/fd/1|/dev/stdout)")
        e.status = {1}
    elif gone:
        # The run may have written all it had before the reader went, or the case's own end came
        # first: either end, and the write's failure named when the status is 1.
        e.status = {1, verdict} | ({-(verdict - 128)} if verdict is not None and verdict > 128 else set())
    if c["stdout"] == "full":
        e.lines.append(P + r"error: cannot write (STD_OUTPUT|-|/dev/fd/1|/dev/stdout)")
        # Lost text is status 1; a status that already tells of a failure may stay.
        e.status = {1} | ({verdict} if verdict not in (0, None) else set()) | \
            ({-(verdict - 128)} if verdict is not None and verdict > 128 else set())
        if -1 in e.status or any(v < 0 for v in e.status):
            e.status |= {128 - v for v in e.status if v < 0}
    if k == "endblock" and end["how"] == "signal":
        e.status |= {128 + SIGS[end["sig"]], -SIGS[end["sig"]]}
    if c_library_may_fail(c):
        # outputs.md: such a write fails as in any program. Text lost is no success: the run
        # says so and fails, whatever the end made of it.
        e.maybe.append(P + r"error: cannot write STD_OUTPUT")
        if b":error: cannot write STD_OUTPUT" in obs["stderr"]:
            e.plugin_cut = True
            e.partial_last = True
            keep = {s for s in e.status if s not in (0, None)}
            e.status = {1} | keep
            verdict = None if verdict == 0 else verdict
    # A full disk under one of the outputs (ENOSPC injected): "cannot write NAME", a failure
    # under --expect-failure too; the run may stop early, that output anything.
    full = sorted({wf_name(t) for kind, fd, t in obs.get("wf", []) if kind == "enospc"})
    if full:
        e.maybe.extend(e.lines)
        e.lines = []
        # An end at once, or a thread's, may come before the failed write is said.
        said = [P + r"error: cannot write \S*" + re.escape(n) for n in full]
        if k in ("texit", "tabort", "tfault", "block") or e.outputs != "complete":
            e.maybe += said
        else:
            e.lines = said
        e.maybe += [P + r"error: removed incomplete \S+", P + r"error: cannot write \S+",
                    P + "error: simulation failed"]
        e.status = {1} | {v for v in e.status if v not in (0, None)}
        e.stops_early = e.files_prefix = True
        e.skip_outputs = {wf_output(n) for n in full}
        verdict = None
    # Nothing lost with status 0, where the run went to its own end (not a thread's, not at once).
    e.all_lines = verdict == 0 and c["stdout"] != "full" and not gone and \
        k not in ("texit", "tabort", "tfault", "block", "reader") and e.outputs == "complete"
    return e


def wf_name(path):
    """The name of the output a write fault was injected on, by the path its descriptor named."""
    name = os.path.basename(path.replace(" (deleted)", ""))
    return "o.fst" if name.startswith("o.fst") else name


def wf_output(name):
    return {"o.vcd": "vcd", "o.vcd.gz": "vcdgz", "o.fst": "fst", "o.zwf": "wave", "r.json": "psl"}.get(name, name)


def output_names(c):
    names = {"vcd": "o.vcd", "vcdgz": "o.vcd.gz", "fst": "o.fst", "wave": "o.zwf", "psl": "r.json"}
    out = []
    for d, w in sorted(c["dumps"].items()):
        if w == "file":
            out.append(names[d])
            if d == "fst":
                out.append("o.fst.hier")
    if c["psl"] == "file":
        out.append("r.json")
    return out


# The lines of standard output the run or its plug-in writes, by kind.
LINE_KINDS = [
    ("now", re.compile(r"^Now is (\d+(?:fs|ps|ns|us|ms|sec)) \+(\d+)$")),
    ("wr", re.compile(r"^fx:1:1:@(\d+(?:fs|ps|ns|us|ms|sec)):\(report note\): wr (\d+)$")),
    ("cb", re.compile(r"^cb (\d+)$")),
    ("t", re.compile(r"^t(\d+) (\d+)$")),
    ("endcb", re.compile(r"^endcb$")),
    ("skip", re.compile(r"^(  from: |in process |loading VPI module|VPI module loaded|\[\d+\] )")),
]
THREAD_LINE = re.compile(rb"t\d+ \d+\n")


def check(c, obs, prog, ref):
    """The promises case c breaks: a list of (tag, detail)."""
    bad = []
    e = expected(c, prog, obs)
    rc = obs["rc"]
    if obs["hung"]:
        bad.append(("hang", "still running after %.0f s, killed" % obs["secs"]))
    elif rc not in e.status:
        bad.append(("status", "status %s, expected %s" % (rc, " or ".join(map(str, sorted(e.status))))))
    if e.deadline is not None and obs["after_ask"] is not None and not obs["hung"] and \
            obs["after_ask"] > e.deadline * ref["slow"] + obs.get("cpu_extra", 0.0):
        bad.append(("slow-end", "ended %.1f s after its end was asked for" % obs["after_ask"]))
    if obs.get("child"):
        # Every descriptor the run opens is close-on-exec: a helper holds none of its outputs.
        bad.append(("child-holds", "a helper the plug-in started holds " + "; ".join(obs["child"])))
    if e.results and not obs["hung"] and obs.get("results.txt") != b"results whole\n":
        bad.append(("results-lost", "the end routine's results.txt %s" % (
            "absent" if obs.get("results.txt") is None else "is %r" % obs["results.txt"][:40])))
    if c["stdout"] == "closed" and not obs["stdout_eof"] and obs["after_ask"] is not None and \
            obs["after_ask"] > 4 * ref["slow"] and not obs["hung"]:
        bad.append(("slow-end", "ended %.1f s after its reader went away" % obs["after_ask"]))
    stdout_dump = [d for d, w in c["dumps"].items() if w == "stdout"]
    out = obs["stdout"]
    err = obs["stderr"]
    # Diagnostics: the program's own lines, on either stream.
    text_out = b"" if stdout_dump else out
    pl = c["plugin"] or {}
    if pl.get("tio") == "write" and pl.get("threads") and c["stdout"] in ("pipe", "slow", "closed"):
        # A plug-in thread's own write(1) is outside stdout's lock, and a pipe takes a write longer
        # than PIPE_BUF in pieces when it fills: the thread's line may land inside one of the run's.
        text_out = THREAD_LINE.sub(b"", text_out)
    diag = []
    cut_out = c["stdout"] == "full" or (c["stdout"] == "closed" and not obs["stdout_eof"])
    for stream, data in (("stdout", text_out), ("stderr", err)):
        text = data.decode("latin-1")
        if stream == "stdout" and cut_out:
            text = text[:text.rfind("\n") + 1]  # the reader's last bytes may end inside a line
        for line in text.split("\n"):
            if e.plugin_cut and stream == "stdout":
                # The C library gave the rest of a plug-in's line up: the run's next line, written
                # whole, follows the piece on its line (9091:313).
                at = line.find(prog + ":")
                if at > 0 and PIECE.fullmatch(line[:at]):
                    line = line[at:]
            if re.match(r"^(%s:|simulation (finished|stopped) @)" % re.escape(prog), line) or \
                    re.match(r"^world_random\.vhd:", line):
                if "loading VPI module" in line or "VPI module loaded" in line:
                    continue
                diag.append((stream, line))
    lines = [d[1] for d in diag]
    used = [False] * len(lines)
    for want in e.lines:
        hit = [i for i, ln in enumerate(lines) if not used[i] and re.fullmatch(want, ln)]
        if not hit:
            lost_with = c["stdout"] == "full" or (c["stdout"] == "closed" and not obs["stdout_eof"])
            if lost_with and not stdout_dump and not re.search("cannot write", want):
                continue  # written to a standard output that takes nothing: lost with it
            bad.append(("end-lines", "missing line %r" % want))
        else:
            used[hit[0]] = True
    for i, ln in enumerate(lines):
        if used[i]:
            continue
        if any(re.fullmatch(m, ln) for m in e.maybe):
            used[i] = True
            continue
        bad.append(("end-lines", "unexpected line %r" % ln))
    ends = [ln for ln in lines if re.search(r"simulation (stopped|finished|ended)", ln)]
    if len(ends) > 1:
        bad.append(("end-lines", "%d end lines: %s" % (len(ends), ends)))
    for stream, ln in diag:
        if "cannot write STD_OUTPUT" in ln and stream != "stderr":
            bad.append(("end-lines", "cannot write STD_OUTPUT on standard output"))
        if stdout_dump and stream == "stdout":
            bad.append(("end-lines", "a line on standard output beside the dump"))
    # The text of standard output: every line whole, none lost, doubled or out of order.
    # The run's text: on standard error while a dump owns standard output.
    bad += check_text(c, e, err if stdout_dump else out, obs, prog, stdout_dump)
    # Outputs (not of a run the test had to kill: nothing is promised of them).
    for d in ([] if obs["hung"] else list(c["dumps"]) + (["psl"] if c["psl"] else [])):
        data = obs["outputs"].get(d)
        if d in e.skip_outputs:
            continue
        if e.outputs == "none":
            if data == "stdout":
                if d == "psl":
                    continue  # standard output holds the option error's line
                data = out
            if data:
                bad.append(("output-made", "%s: %d bytes after an option error" % (d, len(data))))
            continue
        if data == "stdout":
            data = out
            if c["stdout"] in ("closed", "full"):
                continue
            # outputs.md: a write under way when a plug-in's thread ends the process stops where the
            # process ends, so that standard output, a dump there too, can end inside a line.
            if effective_end(c)["kind"] in ("texit", "tabort", "tfault"):
                continue
            if e.outputs != "complete":
                # outputs.md: an end at once that cannot complete a dump on standard output cuts a
                # regular file back to where the dump began and names it STD_OUTPUT; a pipe keeps
                # what its reader got, a VCD up to a line end. Empty and not named: the end came
                # before the dump began.
                named = b"removed incomplete STD_OUTPUT" in err
                if c["stdout"] != "file":
                    if d == "vcd" and data and not data.endswith(b"\n"):
                        bad.append(("output-broken", "%s on standard output ends inside a line" % d))
                    continue
                if named and data:
                    bad.append(("output-named-kept", "%s on standard output named as removed, %d bytes left"
                                % (d, len(data))))
                if not data:
                    continue
        name = {"vcd": "o.vcd", "vcdgz": "o.vcd.gz", "fst": "o.fst", "wave": "o.zwf", "psl": "r.json"}[d]
        w = c["dumps"].get(d) if d != "psl" else c["psl"]
        if c["psl"] == "stdout":
            continue
        if data is None or (w in ("pipe", "fifo") and len(data) == 0 and e.outputs != "complete"):
            named = ("removed incomplete " + name).encode() in err + text_out
            if d in e.keep_whole and w == "file" and named:
                bad.append(("output-removed-at-once", "%s removed at an end at once, not kept to its last "
                            "whole time step" % name))
                continue
            if e.outputs == "complete" and not (c["stdout"] in ("closed", "full") and rc not in (0,)):
                bad.append(("output-absent", "%s absent" % name))
            elif e.outputs == "named" and w == "file" and not named and not e.unmade_ok:
                bad.append(("output-not-named", "%s absent and not named" % name))
            continue
        if w == "file" and ("removed incomplete " + name).encode() in err + text_out:
            bad.append(("output-named-kept", "%s named as removed, still there" % name))
        if w in ("pipe", "fifo") and e.outputs != "complete":
            # A pipe cannot be removed: what its reader got is partial by the docs, a VCD up to
            # a line end once an end at once on the run's thread wrote its held text.
            if d == "vcd" and e.outputs == "absent_ok" and data and not data.endswith(b"\n"):
                bad.append(("output-broken", "%s ends inside a line" % name))
            # The end names a dump into a pipe that it cannot end whole by the name it was given
            # (outputs.md): the FIFO's path, or the pipe's /dev/fd/N.
            said_cut = re.search(rb"error: (removed incomplete|cannot write) (\S*" + re.escape(name).encode() +
                                 rb"(\.fifo)?|/dev/fd/\d+)$", err, re.M) is not None
            if d == "vcdgz" and e.outputs == "absent_ok" and data and not said_cut:
                # A gzip VCD an end at once cut in a pipe ends as a whole stream, or the end says
                # it is cut.
                try:
                    gzip.decompress(data)
                except Exception as x:
                    bad.append(("gzip-cut-unsaid", "%s through a %s: no whole gzip stream (%s), and nothing "
                                "says so" % (name, w, type(x).__name__)))
            continue
        why = output_broken(d, data, ref, obs, c)
        if why:
            bad.append(("output-broken", "%s: %s" % (name, why)))
    if obs["leftovers"]:
        bad.append(("output-broken", "leftover " + " ".join(obs["leftovers"])))
    # A trace keeps its lines, whatever ends the run: it is the record of the calls up to the end.
    if c.get("trace") and obs.get("trace") and not obs["trace"].endswith(b"\n") and \
            "trace.txt" not in e.skip_outputs:
        bad.append(("output-broken", "trace.txt ends inside a line"))
    # The design's own files.
    for i, data in obs["files"].items():
        if "wr%d.txt" % i in e.skip_outputs:
            continue
        if data is None:
            if c["end"]["kind"] not in ("signal", "texit", "tabort", "tfault", "block") or True:
                if rc is not None and rc >= 0 or True:
                    pass
            continue
        why = file_broken(c, e, i, data)
        if why:
            bad.append(("design-file", "wr%d.txt: %s" % (i, why)))
    return bad


def check_text(c, e, out, obs, prog, on_stderr):
    bad = []
    eof = obs["stdout_eof"] or on_stderr
    if b"\0" in out:
        return [("stdout-garbage", "NUL bytes on standard output")]
    tio = (c["plugin"] or {}).get("tio")
    threads = (c["plugin"] or {}).get("threads", 0)
    raw_thread_lines = []
    if tio == "write" and threads:
        # A plug-in's own write(1) is outside the run's lock: its lines may fall anywhere.
        raw_thread_lines = THREAD_LINE.findall(out)
        # A piece of a routine's line (the plug-in's own buffer written out inside it, its rest
        # lost at an end at once), then the threads' lines, then the run's line at a line start:
        # taking the threads' lines out leaves the piece a line of its own, as it stood.
        out = re.sub(rb"(?m)^(c(?:b(?: \d*)?)?)((?:t\d+ \d+\n)+)(?=" + re.escape(prog.encode()) + rb":)",
                     rb"\1\n\2", out)
        out = THREAD_LINE.sub(b"", out)
    text = out.decode("latin-1")
    parts = text.split("\n")
    last = parts.pop()
    if last and not e.partial_last and eof:
        bad.append(("stdout-cut", "standard output ends inside a line: %r" % last[-60:]))
    if (on_stderr or c["stdout"] == "file") and own_buffer_splits(c):
        parts = rejoin(parts, prog)
    # An end's line starts a line of its own after a line the plug-in's own buffer cut, which may
    # read as a whole line of the plug-in's ("t3 1" of "t3 1979", "cb 59" of "cb 59475"): it
    # counts for none (seed 31337:240).
    if e.partial_last:
        ends = [re.compile(x) for x in e.lines + e.maybe]
        at = next((i for i, ln in enumerate(parts) if any(rx.fullmatch(ln) for rx in ends)), None)
        if at and cut_piece(parts[:at]):
            del parts[at - 1]
    seq = {"cb": [], "wr": [], "now": [], "endcb": 0}
    per_thread = {}
    for ln in raw_thread_lines:
        j, k = ln[1:].split()
        per_thread.setdefault(int(j), []).append(int(k))
    times = []
    stamp = None
    cb_every = (c["plugin"] or {}).get("cb")
    pieces = []  # (kind, thread, digits, index in its sequence): the plug-in's cut lines
    if e.plugin_cut:
        parts = unglue(parts, prog)
    for ln in parts:
        if ln is None:
            continue
        if isinstance(ln, tuple):
            # A piece of a plug-in's line: where it stands in its sequence.
            kind, j, digits = ln
            pieces.append((kind, j, digits, len(seq["cb"]) if kind == "cb" else len(per_thread.get(j, []))))
            continue
        kind = None
        for name, rx in LINE_KINDS:
            m = rx.match(ln)
            if m:
                kind = name
                break
        if kind is None:
            if re.match(r"^(%s:|simulation (finished|stopped) @|world_random\.vhd:)" % re.escape(prog), ln):
                continue
            bad.append(("stdout-garbage", "line %r" % ln[:240]))
            continue
        if kind == "now":
            t = to_fs(m.group(1))
            times.append((t, "now"))
            seq["now"].append((t, int(m.group(2))))
            stamp = t
        elif kind == "wr":
            seq["wr"].append(int(m.group(2)))
            times.append((to_fs(m.group(1)), "wr"))
        elif kind == "cb":
            seq["cb"].append(int(m.group(1)))
            if cb_every:
                times.append((int(m.group(1)) * cb_every * UNITS["ns"], "cb"))
        elif kind == "t":
            per_thread.setdefault(int(m.group(1)), []).append(int(m.group(2)))
        elif kind == "endcb":
            seq["endcb"] += 1
    # Counted lines: in order, each once, none skipped; where the C library gave the plug-in's
    # text up, in order and each once, each piece the start of a line that is missing.
    if e.plugin_cut:
        bad += cut_lines_ok(seq["cb"], per_thread, pieces)
    elif seq["cb"] and seq["cb"] != list(range(1, len(seq["cb"]) + 1)):
        bad.append(("stdout-lines", "routine lines out of order, doubled or lost: " + gaps(seq["cb"])))
    for j, ks in per_thread.items():
        if ks != list(range(1, len(ks) + 1)) and not e.plugin_cut:
            bad.append(("stdout-lines", "thread %d lines out of order, doubled or lost: %s" % (j, gaps(ks))))
    if seq["wr"]:
        r = c["report"]
        if seq["wr"] != list(range(0, r * len(seq["wr"]), r)):
            bad.append(("stdout-lines", "design's lines out of order, doubled or lost: " + gaps(seq["wr"])))
    if seq["now"] and seq["now"] != sorted(seq["now"]):
        bad.append(("stdout-lines", "--disp-time lines out of order"))
    if len(set(seq["now"])) != len(seq["now"]):
        bad.append(("stdout-lines", "--disp-time lines doubled"))
    # The routine's text before the run's text that follows the routine.
    ts = [t for t, _ in times]
    for i in range(1, len(ts)):
        if ts[i] < ts[i - 1]:
            bad.append(("stdout-order", "a line of %s fs after one of %s fs (%s after %s)" % (
                ts[i], ts[i - 1], times[i][1], times[i - 1][1])))
            break
    if e.all_lines:
        stop_fs = to_fs(c["stop"]) if c["stop"] else None
        end_fs = stop_fs
        end = effective_end(c)
        if end["kind"] in ("finish", "stop"):
            end_fs = end["at"] * UNITS["ns"]
        if end["kind"] == "rexit":
            end_fs = None  # the routine's exit ends the run inside its time step
        if cb_every and end_fs is not None and end["kind"] in ("stop_time", "finish", "stop"):
            want = end_fs // (cb_every * UNITS["ns"])
            # At the end time itself the routine may or may not run before the end.
            if len(seq["cb"]) not in (want, want - (1 if end_fs % (cb_every * UNITS["ns"]) == 0 else 0)):
                bad.append(("stdout-lost", "%d routine lines, expected %d" % (len(seq["cb"]), want)))
        if threads and c["plugin"].get("endcb", "exit0").startswith("exit") is not None:
            for j in range(1, threads + 1):
                n = len(per_thread.get(j, []))
                if n != c["plugin"]["tlines"] and not c["plugin"].get("endcb", "").startswith("exit"):
                    bad.append(("stdout-lost", "thread %d: %d lines of %d" % (j, n, c["plugin"]["tlines"])))
    return bad


def cut_piece(before):
    """Whether the last of these lines is the start of a plug-in's line: no line of a kind, or a
    routine's or thread's line whose number begins the one its sequence expects, not that one."""
    ln = before[-1]
    if not any(rx.match(ln) for _, rx in LINE_KINDS):
        return True
    kinds = dict(LINE_KINDS)
    rx = kinds["cb"] if kinds["cb"].match(ln) else kinds["t"]
    m = rx.match(ln)
    if not m:
        return False
    # A routine's lines are one sequence, a thread's lines one sequence a thread.
    key = m.groups()[:-1]
    prev = next((int(o.groups()[-1]) for o in map(rx.match, reversed(before[:-1])) if o and o.groups()[:-1] == key), 0)
    want = str(prev + 1)
    return m.groups()[-1] != want and want.startswith(m.groups()[-1])


PIECE = re.compile(r"c(b( (\d*))?)?|t((\d+)( (\d*))?)?")



def short_writes_on_text(c):
    """outputs.md: a write of the run's text whose count its system call had not returned when a
    signal ended the process at once (a short write, which the test's write faults make on any
    descriptor) may leave the text's last line cut."""
    wf = c.get("wf") or {}
    return c.get("wide") == "wfault" and wf.get("rates", [0])[0] > 0 and "1" in wf.get("on", [])

def own_buffer_splits(c):
    """outputs.md: a plug-in's own full buffer (setvbuf) that the C library writes out when full,
    inside a line, into standard error's file (a dump owns standard output) splits that line
    around the run's lines there, which start a line of their own."""
    pl = c["plugin"] or {}
    return "setvbuf" in pl and (pl.get("cbio") in ("printf", "fwrite") or
                                pl.get("threads") and pl.get("tio") in ("printf", "fwrite"))


def rejoin(parts, prog):
    """The lines, each plug-in's line split around the run's lines joined again: a line of no kind
    whose join to the last plug-in's line before the run's lines it follows is a line of a kind."""
    def run_line(ln):
        return re.match(r"^(%s:|simulation (finished|stopped) @|world_random\.vhd:)" % re.escape(prog), ln) or \
            dict(LINE_KINDS)["skip"].match(ln)
    out = []
    before = None  # where in out the plug-in's line before the run's lines stands
    after_run = False
    for ln in parts:
        if run_line(ln):
            out.append(ln)
            after_run = before is not None
            continue
        known = any(rx.match(ln) for _, rx in LINE_KINDS)
        if not known and after_run and any(rx.fullmatch(out[before] + ln) for _, rx in LINE_KINDS):
            out[before] += ln
        else:
            before = len(out)
            out.append(ln)
        after_run = False
    return out


def unglue(parts, prog):
    """The lines of standard output, each piece of a plug-in's line that the C library cut (the
    rest of its buffer given up) and that the next text was glued to split off as a tuple
    (kind, thread, digits)."""
    known = [rx for _, rx in LINE_KINDS] + [re.compile(r"^(%s:|simulation (finished|stopped) @|world_random\.vhd:)"
                                                       % re.escape(prog))]
    out = []
    for ln in parts:
        rest, cut = ln, []
        while not any(rx.match(rest) for rx in known):
            for k in range(1, len(rest)):
                m = PIECE.fullmatch(rest[:k])
                if m and any(rx.match(rest[k:]) for rx in known) or m and PIECE.match(rest[k:]) and \
                        rest[k:k + 1] in ("c", "t"):
                    cut.append(("cb", 0, m.group(3)) if rest[0] == "c" else
                               ("t", int(m.group(5)) if m.group(6) else None, m.group(7)))
                    rest = rest[k:]
                    break
            else:
                break
        out.extend(cut)
        out.append(rest)
    return out


def cut_lines_ok(cbs, per_thread, pieces):
    """The plug-in's lines where the C library gave some of them up: strictly rising, and each
    piece of a line the start of one that is missing between its neighbours."""
    bad = []
    seqs = {("cb", 0): cbs}
    for j, ks in per_thread.items():
        seqs[("t", j)] = ks
    for (kind, j), ks in seqs.items():
        if any(b <= a for a, b in zip(ks, ks[1:])):
            bad.append(("stdout-lines", "%s lines doubled or out of order where the C library gave text up: %s" % (
                "routine" if kind == "cb" else "thread %d" % j, gaps(ks))))
    for kind, j, digits, at in pieces:
        if kind == "t" and j is None:
            continue  # "t" or "tN": whose line it was cannot be told
        ks = seqs.get((kind, j), [])
        lo = ks[at - 1] if at > 0 else 0
        hi = ks[at] if at < len(ks) else None
        cands = range(lo + 1, (hi if hi is not None else lo + 10**6))
        if not any(digits is None or str(n).startswith(digits) for n in cands[:10**6]):
            bad.append(("stdout-lines", "a piece %r of a line between %s and %s, none missing there" % (
                digits, lo, hi)))
    return bad


def gaps(ks):
    for i, k in enumerate(ks):
        if i and k <= ks[i - 1]:
            return "%d after %d" % (k, ks[i - 1])
        if i and ks[i - 1] + (ks[1] - ks[0] if len(ks) > 1 else 1) < k:
            return "%d after %d" % (k, ks[i - 1])
    return "starts at %d" % ks[0]


def own_stdio_into_pipe(c):
    """outputs.md: a write the C library makes itself for a plug-in (its printf that fills stdout's
    buffer), under way into a pipe when the process ends at once, stops where it was."""
    pl = c["plugin"] or {}
    return c["stdout"] in ("pipe", "slow", "closed", "stall", "tty") and (
        pl.get("cbio") in ("printf", "fwrite") or (pl.get("threads") and pl.get("tio") in ("printf", "fwrite")))


def file_broken(c, e, i, data):
    text = data.decode("latin-1")
    if text and not text.endswith("\n"):
        if e.files_prefix:
            text = text[:text.rfind("\n") + 1]
        else:
            return "ends inside a line: %r" % text[-40:]
    ks = []
    for ln in text.split("\n")[:-1]:
        m = re.fullmatch(r"f(\d+) line (\d+)(?: x+)?", ln)
        if not m or int(m.group(1)) != i:
            return "line %r" % ln[:60]
        ks.append(int(m.group(2)))
    if ks != list(range(1, len(ks) + 1)):
        return "lines out of order, doubled or lost: " + gaps(ks)
    if not c["busy"] and len(ks) != 20 and not e.files_prefix:
        return "%d lines of 20" % len(ks)
    if c["busy"] and c["end"]["kind"] in ("finish", "stop", "assert", "null", "bound", "segv", "bus") and \
            len(ks) != c["end"]["at"] + 1 and not (c["stop"] and to_fs(c["stop"]) < c["end"]["at"] * UNITS["ns"]) and \
            not (e.stops_early and len(ks) < c["end"]["at"] + 1):
        return "%d lines, expected %d" % (len(ks), c["end"]["at"] + 1)
    return None


def output_broken(d, data, ref, obs, c):
    if d == "psl":
        try:
            json.loads(data.decode("utf-8"))
        except Exception as x:
            return "not JSON (%s, %d bytes)" % (type(x).__name__, len(data))
        return None
    if d == "fst":
        return None if obs.get("fst_ok") else "fst2vcd cannot read it"
    if d == "vcdgz":
        try:
            data = gzip.decompress(data)
        except Exception as x:
            return "not gzip (%s, %d bytes)" % (type(x).__name__, len(data))
        d = "vcd"
    if d == "vcd":
        return vcd_broken(data, ref["vcd"][c["prog"]])
    if d == "wave":
        try:
            path = os.path.join(ref["work"], "zwf.%d.%d" % (os.getpid(), threading.get_ident()))
            with open(path, "wb") as f:
                f.write(data)
            try:
                zwf_read.check_sections(zwf_read.Zwf(path, keep_values=False))
            finally:
                os.unlink(path)
        except (SystemExit, Exception) as x:
            return "the zwf reader refuses it (%s, %d bytes)" % (type(x).__name__, len(data))
    return None


def vcd_steps(data):
    """The header and the time steps of a VCD text, a step with no change left out (a plug-in's
    routine may make a step of its own)."""
    lines = data.split(b"\n")[:-1]
    try:
        h = next(i for i, ln in enumerate(lines) if b"$enddefinitions" in ln)
    except StopIteration:
        return None, None
    steps = []
    for ln in lines[h + 1:]:
        if ln.startswith(b"#"):
            steps.append([ln])
        elif steps:
            steps[-1].append(ln)
        else:
            steps.append([ln])
    return lines[:h + 1], [st for st in steps if len(st) > 1 or not st[0].startswith(b"#")]


def vcd_broken(data, ref):
    """A VCD file is complete when it is the reference's, a run's own of the same design, up to
    the end of one of its time steps; past the reference's end each line is checked alone."""
    if not data.endswith(b"\n"):
        return "ends inside a line (%d bytes)" % len(data)
    head, steps = vcd_steps(data)
    if head is None:
        return "header cut (%d bytes)" % len(data)
    rhead, rsteps = ref
    if head != rhead:
        return "header differs from a run's own"
    for i, st in enumerate(steps):
        if i < len(rsteps):
            if st != rsteps[i] and not (i == 0 and len(steps) == 1):
                # (A run ended inside its first cycle dumps the initial values at time 0.)
                return "time step %d (%s) differs from a run's own" % (i, st[0][:20])
            continue
        for ln in st:
            if not re.fullmatch(rb"#\d+|[01xzXZU]\S+|b[01xzXZU]+ \S+|r\S+ \S+|s\S+ \S+", ln):
                return "line %r" % ln[:40]
    return None


# ---------------------------------------------------------------- fault classes


def classify(c, bad):
    """The fault class of a broken case: the known faults' first, by what the case did and what
    it broke."""
    tags = {t for t, _ in bad}
    pl = c["plugin"] or {}
    wide = c.get("wide")
    if "output-removed-at-once" in tags:
        return "at-once-dump-removed"
    if "gzip-cut-unsaid" in tags:
        return "at-once-gzip-cut"
    if wide == "child" and "child-holds" in tags:
        return "child-inherits"
    if wide == "burn":
        return "working-cut"
    if wide == "ffile" and tags & {"hang", "slow-end", "status", "end-lines"}:
        return "stalled-wait"
    if wide == "eintr":
        return "eintr-given-up"
    if wide == "endblock" or wide == "atexit" and tags & {"status", "end-lines", "hang", "slow-end"}:
        return "end-rewritten"
    if wide == "smallstack":
        return "small-sigstack"
    if wide == "wfault" and ("1" in c["wf"]["on"] or tags - {"stdout-garbage", "stdout-lines", "stdout-order",
                                                             "stdout-cut"}):
        return "write-fault"
    if tags == {"stdout-garbage"} and all(re.search(r"\S:info: simulation ended at once", d) for _, d in bad) \
            and c["stdout"] == "file":
        # The end at once's line glued to a piece of a plug-in's line in standard output's own
        # file (9:566).
        return "at-once-line-glued"
    if any("file already set" in d for _, d in bad):
        return "vcd-vcdgz-together"
    if c["prog"] == "fix" and c["end"]["kind"] == "bus" and effective_end(c)["kind"] == "bus":
        return "design-sigbus"
    k = c["end"]["kind"]
    dump_stdout = "stdout" in c["dumps"].values()
    if c["stdout"] == "closed" and dump_stdout and tags & {"hang", "slow-end", "status"}:
        return "reader-gone-dump"
    if c["stdout"] in ("closed",) and tags & {"hang", "slow-end"}:
        return "reader-gone-dump"
    if pl.get("setvbuf") == "65520" and "stdout-garbage" in tags:
        return "setvbuf-size"
    if pl.get("setvbuf") == "full" and dump_stdout and tags == {"stdout-order"}:
        return "own-buffer-order"
    if k == "block" and tags & {"hang", "slow-end", "status"}:
        return "blocked-stop"
    at_once = k == "block" or k == "signal" and (c["end"]["sig"] in ("QUIT", "USR1") or
                                                 c["end"].get("gap_ms", 0) > 1000)
    on_stdout = {"o.vcd": "vcd", "o.zwf": "wave"}
    if at_once and bad and all(t == "output-broken" and "ends inside a line" in d and
                               (d.startswith("vcd on standard output") or d.startswith("o.vcd"))
                               for t, d in bad):
        # A VCD in a pipe whose reader took nothing for the end's wait: the pieces it got end where
        # the writer's buffer ended, inside a line (6502:206).
        return "pipe-stall-at-once"
    if at_once and any(t == "output-broken" and c["dumps"].get(on_stdout.get(d.split(":")[0])) == "stdout"
                       for t, d in bad):
        # A dump on standard output that an end at once (a blocked stop's deadline among them) left
        # unfinished: the threads' printf lines go to standard error then, not into the dump.
        return "at-once"
    if dump_stdout and pl.get("threads") and tags & {"stdout-garbage", "stdout-lines"}:
        return "stderr-lines-cut"
    # The end routine never runs after an end at once; lines cut or glued on standard output are
    # its write path's, whatever ends the run.
    if pl.get("endcb", "").startswith("exit") and not at_once and tags & {"status", "end-lines", "output-broken"} \
            and not tags & {"stdout-garbage", "stdout-lines", "stdout-order"}:
        return "end-routine-exit"
    if k in ("texit", "tabort", "tfault") and tags & {"design-file", "stdout-cut", "status", "output-not-named",
                                                      "output-broken", "end-lines", "stdout-garbage",
                                                      "stdout-lines"}:
        return "thread-end"
    if tags == {"output-broken"} and all(d.startswith("r.json: not JSON") and " 0 bytes" in d for _, d in bad):
        return "psl-report-empty"
    if k == "signal" and c["end"]["sig"] in ("QUIT", "USR1") and tags & {"output-broken", "stdout-lines",
                                                                      "output-not-named", "design-file",
                                                                      "end-lines", "stdout-cut"}:
        return "at-once"
    # A blocked stop's deadline or a second request ends at once too: lines doubled or lost there
    # are the write path's of an end at once.
    if at_once and "stdout-lines" in tags:
        return "at-once"
    if pl.get("timer") is not None and "restart" not in pl and tags & {"stdout-order", "stdout-lines", "status",
                                                                       "end-lines", "stdout-lost"}:
        return "stdout-eintr"
    return "new:" + ",".join(sorted(tags))


def load_known():
    known = {}
    if os.path.exists(KNOWN_FILE):
        for line in open(KNOWN_FILE):
            line = line.split("#", 1)[0].strip()
            if line:
                name, state = line.split()[:2]
                known[name] = state
    return known


def load_found():
    found = []
    if os.path.exists(FOUND_FILE):
        for line in open(FOUND_FILE):
            line = line.split("#", 1)[0].strip()
            if line:
                s, i, cls = line.split()[:3]
                found.append((int(s), int(i), cls, "narrow" not in line.split()[3:]))
    return found


# ---------------------------------------------------------------- the campaign


def references(build, work, slow):
    """A run's own VCD text of each program, to compare each case's dump with."""
    ref = {"vcd": {}, "work": work, "slow": slow}
    for prog, cmd, stop in (("spi", "test_spi_link1", "3ms"), ("fix", "tests/fixture_world_random", "5000ns"),
                            ("delta", "tests/fixture_delta", None)):
        path = os.path.join(work, "ref-%s.vcd" % prog)
        args = [os.path.join(build, cmd), "--vcd=" + path, "--vcd-nodate"]
        args += ["--stop-time=" + stop] if stop else ["--stop-delta=5000"]
        subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120 * slow)
        ref["vcd"][prog] = vcd_steps(open(path, "rb").read())
    return ref


def one(c, build, ref, known, keep=False):
    work = tempfile.mkdtemp(prefix="wr-", dir=ref["work"])
    try:
        obs = run_case(c, build, ref["slow"], work)
        prog = os.path.join(build, {"spi": "test_spi_link1", "fix": "tests/fixture_world_random",
                                    "delta": "tests/fixture_delta"}[c["prog"]])
        bad = check(c, obs, prog, ref)
    finally:
        if not keep:
            shutil.rmtree(work, ignore_errors=True)
    cls = classify(c, bad) if bad else None
    return bad, cls, obs


_W = {}


def _worker_init(build, ref, known, keep):
    _W.update(build=build, ref=ref, known=known, keep=keep)


def _worker_go(c):
    bad, cls, obs = one(c, _W["build"], _W["ref"], _W["known"], _W["keep"])
    # Only what the report needs goes back.
    return c, (bad, cls, {"rc": obs["rc"], "secs": obs["secs"]})


def report(c, bad, cls, state, obs, out):
    word = {"known": "known fault", "fixed": "FAIL", None: "FAIL"}.get(state, "FAIL")
    out.write("%s: %s case %d:%d (status %s, %.2f s)\n  %s\n" % (
        word, cls, c["seed"], c["index"], obs["rc"], obs["secs"], decode(c).replace("\n", "\n  ")))
    for tag, detail in bad:
        out.write("    %s: %s\n" % (tag, detail))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--cases", type=int, default=100)
    ap.add_argument("--part", default="1/1")
    ap.add_argument("--jobs", type=int, default=0)
    ap.add_argument("--case")
    ap.add_argument("--show", action="store_true")
    ap.add_argument("--found", action="store_true")
    ap.add_argument("--keep", action="store_true")
    ap.add_argument("--narrow", action="store_true", help="--case as drawn before the wider axes")
    ap.add_argument("--all-known-fail", action="store_true",
                    help="count every known fault as a failure (to see what the fixes left)")
    a = ap.parse_args()
    build = os.path.realpath(a.build)
    slow = 1
    cache = os.path.join(build, "CMakeCache.txt")
    if os.path.exists(cache) and "ZELK_SANITIZE:BOOL=ON" in open(cache).read():
        slow = 5
    if a.case and a.show:
        s, i = map(int, a.case.split(":"))
        print(decode(draw(s, i, not a.narrow)))
        print(json.dumps(draw(s, i, not a.narrow), sort_keys=True))
        return 0
    known = load_known()
    work = tempfile.mkdtemp(prefix="world-random-")
    try:
        ref = references(build, work, slow)
        if a.case:
            s, i = map(int, a.case.split(":"))
            todo = [draw(s, i, not a.narrow)]
        elif a.found:
            todo = [draw(s, i, wide) for s, i, _, wide in load_found()]
        else:
            p, q = map(int, a.part.split("/"))
            todo = [draw(a.seed, i) for i in range(a.cases) if i % q == p - 1]
        jobs = a.jobs or max(1, min(os.cpu_count() or 2, 8) // (2 if slow > 1 else 1))
        failed = passed = knownfail = 0
        lock = threading.Lock()

        # Processes, not threads: the oracle's reading of big outputs needs a core of its own.
        with concurrent.futures.ProcessPoolExecutor(jobs, initializer=_worker_init,
                                                    initargs=(build, ref, known, a.keep)) as ex:
            for c, (bad, cls, obs) in ex.map(_worker_go, todo):
                with lock:
                    if not bad:
                        passed += 1
                        continue
                    state = known.get(cls)
                    if state == "known" and not a.all_known_fail:
                        knownfail += 1
                    else:
                        failed += 1
                    report(c, bad, cls, state, obs, sys.stdout)
                    sys.stdout.flush()
        print("world_random: %d cases, %d passed, %d known faults, %d failed" % (
            len(todo), passed, knownfail, failed))
        print("%d passed, %d failed" % (passed + knownfail, failed))
        return 1 if failed else 0
    finally:
        if a.keep:
            print("world_random: the cases' files kept in " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
