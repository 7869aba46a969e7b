#!/usr/bin/env python3
"""The streaming reader: wall time, CPU and peak resident memory of reading
every item of the ~100 MB generated catalog as a record with XMLREADRECORD,
one XPath query on each (string(@id)) and the record freed, side by side
with lxml's iterparse(tag='item') doing the same and clearing each element
(read_lxml.py); then the cost per call of XMLREADNODE over every node of the
~20 MB catalog next to XMLEXPANDNODE's per node in the tree walk
(walk.rexx); then the reader's peak memory on a catalog of about 1 GB made
for the run (the large catalog's items ten times over) and deleted after.

    python3 bench/read.py [--libdir build] [--runs 5] [--no-huge]

Each pair alternates the two commands RUNS times after one warm-up each and
quotes the median of each side and of the per-pair ratios.
"""
import os
import re
import statistics
import sys

from benchlib import HERE, PYTHON, TIME, arguments, catalog, library_env, print_medians, timed


def alternate(pairs, runs, env):
    """Runs each (name, cmd) of `pairs` in turn, RUNS times after a warm-up."""
    for _, cmd in pairs:
        timed(cmd, env, gnu_time=True)
    rows = {name: [] for name, _ in pairs}
    for _ in range(runs):
        for name, cmd in pairs:
            rows[name].append(timed(cmd, env, gnu_time=True))
    return rows


def make_huge(large, path, times):
    """The large catalog's items `times` over, in one catalog."""
    with open(large, "rb") as f:
        head = f.readline() + f.readline()
        f.seek(0, os.SEEK_END)
        end = f.tell()
        tail = b"</catalog>\n"
        with open(path, "wb") as out:
            out.write(head)
            for _ in range(times):
                f.seek(len(head))
                left = end - len(head) - len(tail)
                while left > 0:
                    block = f.read(min(left, 1 << 20))
                    out.write(block)
                    left -= len(block)
            out.write(tail)


def main():
    ap = arguments(5)
    ap.add_argument("--no-huge", action="store_true", help="skip the ~1 GB catalog")
    args = ap.parse_args()
    if not os.access(TIME, os.X_OK):
        sys.exit("needs GNU time as %s (apt-get install time)" % TIME)

    data = os.path.join(HERE, "data")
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
                      ("expand", ["regina", os.path.join(HERE, "walk.rexx"), medium, "0"])], args.runs, env)
    read_us = [float(re.search(r"= ([0-9.]+) us each", s[3]).group(1)) for s in rows["read"]]
    expand_us = [1e6 / float(re.search(r"= (\d+) nodes/s", s[3]).group(1)) for s in rows["expand"]]
    per = [a / b for a, b in zip(read_us, expand_us)]
    print("per node, ~20 MB: XMLREADNODE %.3f us, XMLEXPANDNODE %.3f us; ratio read/expand %.3f  [min %.3f, max %.3f]"
          % (statistics.median(read_us), statistics.median(expand_us), statistics.median(per), min(per), max(per)))

    if args.no_huge:
        return
    huge = os.path.join(data, "catalog-huge.xml")
    try:
        make_huge(large, huge, 10)
        wall, cpu, peak, _ = timed(["regina", reader, huge, "records"], env, gnu_time=True)
        print("records: %s (%.1f MB): wall %.3f s, cpu %.3f s, peak %.1f MB"
              % (huge, os.path.getsize(huge) / 1e6, wall, cpu, peak))
    finally:
        if os.path.exists(huge):
            os.remove(huge)


if __name__ == "__main__":
    main()
