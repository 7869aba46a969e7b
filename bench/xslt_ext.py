#!/usr/bin/env python3
"""Cost of a REXX-coded stylesheet function: the ~20 MB generated catalog
through the shared catalog-ext.xsl (catalog.xsl plus one call of the
extension function ext:label per item, defined in REXX by a top-level
zx:function element) and through the plain catalog.xsl, each by
XMLPARSEXSLT + XMLPARSEXML + XMLAPPLYSTYLESHEET + XMLSAVEDOC run by Regina
against the built library, side by side with the lxml peer, whose label
function is a Python extension function, on the same two stylesheets.

    python3 bench/xslt_ext.py [--libdir build] [--runs 7] [--size medium] [--no-peer]

The four commands alternate RUNS times (after one warm-up each). Quoted:
each command's median wall time, the cost per call (the median over the
rounds of (ext - plain) / calls, for the library and for lxml), the
library's CPU time per call (the REXX code runs on a thread of the
library's while the caller's waits, both spinning a little), the calls
per second, and the median of the per-round ratio of the two costs; then
Regina's own cost of running the same code with RexxStart as many times,
kept in store and tokenised once (rexxstart.cpp, compiled here): the floor
under any REXX-coded function. With --no-peer only the library's two
commands run (and nothing is compared): for another interpreter (ZQ_REXX)
next to the first. The
library's catalog-ext output is checked to be byte for byte lxml's. The
input is made with the shared generator when it is missing; lxml is
Debian's python3-lxml under /usr/bin/python3, installed when missing.
"""
import filecmp
import os
import re
import statistics
import subprocess
import sys
import tempfile

from benchlib import HERE, LXML_XSLT, PYTHON, REXX, SHARED, arguments, catalog, ensure_lxml, host_program, library_env, timed

PLAIN = os.path.join(SHARED, "catalog.xsl")
EXT = os.path.join(SHARED, "catalog-ext.xsl")


def main():
    parser = arguments(7, size="medium")
    parser.add_argument("--no-peer", action="store_true", help="the library's side alone")
    args = parser.parse_args()

    data = catalog(args.size)
    if not args.no_peer:
        ensure_lxml()
    env = library_env(args.libdir)
    work = tempfile.mkdtemp(prefix="zq-xslt-ext-bench-")
    names = ("zarquil-ext", "zarquil-plain") + (() if args.no_peer else ("lxml-ext", "lxml-plain"))
    outs = {name: os.path.join(work, name + ".html") for name in names}
    rexx = host_program(os.path.join(HERE, "xslt.rexx"))
    commands = {
        "zarquil-ext": ([REXX, rexx, EXT, data, outs["zarquil-ext"]], None),
        "zarquil-plain": ([REXX, rexx, PLAIN, data, outs["zarquil-plain"]], None),
    }
    if not args.no_peer:
        commands["lxml-ext"] = ([PYTHON, LXML_XSLT, EXT, data], outs["lxml-ext"])
        commands["lxml-plain"] = ([PYTHON, LXML_XSLT, PLAIN, data], outs["lxml-plain"])

    # One call per item: lxml counts them; alone, the items are counted.
    with open(data, "rb") as f:
        calls = len(re.findall(rb"<item[ >]", f.read())) if args.no_peer else 0
    for name, (cmd, path) in commands.items():
        err = timed(cmd, env, path)[3]
        if name == "lxml-ext":
            calls = int(re.search(r"ext-calls: (\d+)", err).group(1))
    if not args.no_peer and not filecmp.cmp(outs["zarquil-ext"], outs["lxml-ext"], shallow=False):
        sys.exit("the library's output differs from lxml's (%s, %s)" % (outs["zarquil-ext"], outs["lxml-ext"]))
    if calls == 0:
        sys.exit("no extension calls made")
    walls = {name: [] for name in names}
    cpus = {name: [] for name in names}
    ours, theirs, ratio, cpu = [], [], [], []
    for _ in range(args.runs):
        for name, (cmd, path) in commands.items():
            wall, used = timed(cmd, env, path)[:2]
            walls[name].append(wall)
            cpus[name].append(used)
        z = (walls["zarquil-ext"][-1] - walls["zarquil-plain"][-1]) / calls
        cpu.append((cpus["zarquil-ext"][-1] - cpus["zarquil-plain"][-1]) / calls)
        ours.append(z)
        if args.no_peer:
            continue
        l = (walls["lxml-ext"][-1] - walls["lxml-plain"][-1]) / calls
        theirs.append(l)
        ratio.append(z / l if l > 0 else float("inf"))
    for path in outs.values():
        os.remove(path)
    os.rmdir(work)

    size = os.path.getsize(data) / 1e6
    print("input: %s (%.1f MB), %d calls of ext:label, %d alternated rounds under %s%s"
          % (data, size, calls, args.runs, REXX, "" if args.no_peer else "; output identical to lxml's"))
    for name in names:
        print("%-14s wall %8.3f s (median)" % (name, statistics.median(walls[name])))
    zc = statistics.median(ours)
    print("cost per call, zarquil: %8.2f us  (%.0f calls/s)" % (zc * 1e6, 1 / zc if zc > 0 else float("inf")))
    # The library hands each call to a thread of its own and back, both
    # sides spinning a little before they sleep: CPU beside wall time.
    print("cpu per call, zarquil:  %8.2f us  (both threads)" % (statistics.median(cpu) * 1e6))
    if args.no_peer:
        return
    lc = statistics.median(theirs)
    print("cost per call, lxml:    %8.2f us  (%.0f calls/s)" % (lc * 1e6, 1 / lc if lc > 0 else float("inf")))
    print("zarquil/lxml cost per call, median: %.3f  [min %.3f, max %.3f]"
          % (statistics.median(ratio), min(ratio), max(ratio)))
    code = re.search(r"<zx:function[^>]*>(.*?)</zx:function>", open(EXT).read(), re.S).group(1)
    floor = os.path.join(tempfile.mkdtemp(prefix="zq-rexxstart-"), "rexxstart")
    subprocess.check_call(["g++", "-O2", "-o", floor, os.path.join(HERE, "rexxstart.cpp"), "-lregina"])
    starts = []
    for _ in range(args.runs):
        err = timed([floor, str(calls), "label", "Widget 1234", code], env)[3]
        starts.append(float(re.search(r"= ([0-9.]+) us/run", err).group(1)))
    print("RexxStart of the same code in store: %8.2f us a run" % statistics.median(starts))

if __name__ == "__main__":
    main()
