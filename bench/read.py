#!/usr/bin/env python3
"""The streaming reader and the stems of node expansion:

- records: wall time, CPU and peak resident memory of reading every item
  of the ~100 MB generated catalog as a record with XMLREADRECORD, one
  XPath query on each (string(@id)) and the record freed, side by side with
  lxml's iterparse(tag='item') doing the same and clearing each element
  (read_lxml.py);
- nodes: XMLREADNODE over every node of the ~20 MB catalog, the whole loop,
  beside lxml's iterparse over every start and end tag, comment and
  processing instruction (read_lxml.py nodes), reading what XMLREADNODE
  gives; and the cost per call;
- expansion: every node of the ~20 MB catalog expanded by walk.rexx, with
  and without K (XMLEXPANDNODE keeping its stem), beside lxml reading the
  same of every element (expand_lxml.py);
- stream: every item of a body of about 2.2 GB (the large catalog's items
  22 times over, made by bench/stream_serve.py as it is sent) read as a
  record over loopback HTTP: wall time, CPU and peak resident memory.

    python3 bench/read.py [--libdir build] [--runs 5] [--no-huge]

Each comparison alternates its commands RUNS times after one warm-up each
and quotes the median of each side and of the per-round ratios.
"""
import os
import re
import statistics
import subprocess
import sys

from benchlib import HERE, PYTHON, TIME, arguments, catalog, library_env, print_medians, timed, wait_for


def alternate(pairs, runs, env):
    """Runs each (name, cmd) of `pairs` in turn, RUNS times after a warm-up."""
    for _, cmd in pairs:
        timed(cmd, env, gnu_time=True)
    rows = {name: [] for name, _ in pairs}
    for _ in range(runs):
        for name, cmd in pairs:
            rows[name].append(timed(cmd, env, gnu_time=True))
    return rows


def loop_seconds(sample):
    """The loop's own seconds, from a run's error output."""
    return float(re.search(r" in ([0-9.]+) s", sample[3]).group(1))


def ratio_line(label, rows, ours, peer, unit=1.0, per=""):
    a = [loop_seconds(s) for s in rows[ours]]
    b = [loop_seconds(s) for s in rows[peer]]
    r = [x / y for x, y in zip(a, b)]
    print("%s: zarquil %.3f s, lxml %.3f s%s; ratio %.3f  [min %.3f, max %.3f]"
          % (label, statistics.median(a), statistics.median(b), per, statistics.median(r), min(r), max(r)))


def stream(large, env, times):
    """Reads the large catalog's items `times` over from a loopback server."""
    portfile = os.path.join(HERE, "data", "stream.port")
    if os.path.exists(portfile):
        os.remove(portfile)
    server = subprocess.Popen([PYTHON, os.path.join(HERE, "stream_serve.py"), large, portfile],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for(portfile)
        url = "http://127.0.0.1:%s/catalog/%d" % (open(portfile).read(), times)
        size = len(open(large, "rb").read()) * times / 1e6
        wall, cpu, peak, err = timed(["regina", os.path.join(HERE, "read.rexx"), url, "records"],
                                     dict(env, no_proxy="*", http_proxy=""), gnu_time=True)
        count = re.search(r"records: (\d+)", err).group(1)
        print("stream over loopback http (%.0f MB, %s records): wall %.3f s, cpu %.3f s, peak %.1f MB"
              % (size, count, wall, cpu, peak))
    finally:
        server.kill()
        server.wait()
        if os.path.exists(portfile):
            os.remove(portfile)


def main():
    ap = arguments(5)
    ap.add_argument("--no-huge", action="store_true", help="skip the 2.2 GB stream")
    args = ap.parse_args()
    if not os.access(TIME, os.X_OK):
        sys.exit("needs GNU time as %s (apt-get install time)" % TIME)

    medium = catalog("medium", quiet=True)
    large = catalog("large", quiet=True)
    env = library_env(args.libdir)
    reader = os.path.join(HERE, "read.rexx")

    rows = alternate([("zarquil", ["regina", reader, large, "records"]),
                      ("lxml", [PYTHON, os.path.join(HERE, "read_lxml.py"), large])], args.runs, env)
    ratios = [a[0] / b[0] for a, b in zip(rows["zarquil"], rows["lxml"])]
    print("records: %s (%.1f MB), %d alternated pairs" % (large, os.path.getsize(large) / 1e6, args.runs))
    print_medians(rows)
    print("ratio zarquil/lxml (wall), median of pairs: %.3f  [min %.3f, max %.3f]"
          % (statistics.median(ratios), min(ratios), max(ratios)))

    rows = alternate([("read", ["regina", reader, medium, "nodes"]),
                      ("lxml", [PYTHON, os.path.join(HERE, "read_lxml.py"), medium, "nodes"])], args.runs, env)
    per = statistics.median(float(re.search(r"= ([0-9.]+) us each", s[3]).group(1)) for s in rows["read"])
    ratio_line("nodes, ~20 MB, every node read", rows, "read", "lxml", per=" (XMLREADNODE %.3f us a node)" % per)

    walk = os.path.join(HERE, "walk.rexx")
    rows = alternate([("drop", ["regina", walk, medium, "0"]), ("keep", ["regina", walk, medium, "0", "K"]),
                      ("lxml", [PYTHON, os.path.join(HERE, "expand_lxml.py"), medium])], args.runs, env)
    ratio_line("expansion, ~20 MB, every node, the stem dropped", rows, "drop", "lxml")
    ratio_line("expansion, ~20 MB, every node, the stem kept (K)", rows, "keep", "lxml")

    if not args.no_huge:
        stream(large, env, 22)


if __name__ == "__main__":
    main()
