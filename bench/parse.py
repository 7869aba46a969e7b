#!/usr/bin/env python3
"""Parse speed and peak memory: XMLPARSEXML + XMLFREEDOC of the ~100 MB
generated catalog, run by Regina against the built library, side by side
with `xmllint --noout` on the same file.

    python3 bench/parse.py [--libdir build] [--runs 7] [--file PATH] [--letters DEAC]

With --letters the library parses with those option letters (DEAC: as
xsltproc reads), against the same `xmllint --noout`.

The two commands alternate RUNS times (after one warm-up each); for each
pair the ratio ours / xmllint of wall time is taken, and the median of those
ratios is quoted along with each command's median time, CPU and peak
resident memory (from wait4, as the kernel reports it for the child).
The input is made with the shared generator when it is missing.
"""
import argparse
import os
import statistics

from benchlib import HERE, REPO, catalog, library_env, timed


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--libdir", default=os.path.join(REPO, "build"))
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--file", default=os.path.join(HERE, "data", "catalog-large.xml"))
    ap.add_argument("--letters", default="")
    args = ap.parse_args()

    catalog(args.file, "large")
    env = library_env(args.libdir)
    ours = ["regina", os.path.join(HERE, "parse.rexx"), args.file] + (["1", args.letters] if args.letters else [])
    peer = ["xmllint", "--noout", args.file]

    timed(ours, env)
    timed(peer, env)
    rows = {"zarquil": [], "xmllint": []}
    ratios = []
    for _ in range(args.runs):
        a = timed(ours, env)
        b = timed(peer, env)
        rows["zarquil"].append(a)
        rows["xmllint"].append(b)
        ratios.append(a[0] / b[0])

    size = os.path.getsize(args.file) / 1e6
    print("input: %s (%.1f MB), %d alternated pairs, letters %s"
          % (args.file, size, args.runs, args.letters or "none"))
    print("%-8s %10s %10s %12s" % ("", "wall s", "cpu s", "peak MB"))
    for name, samples in rows.items():
        print("%-8s %10.3f %10.3f %12.1f" % (name,
              statistics.median(s[0] for s in samples),
              statistics.median(s[1] for s in samples),
              statistics.median(s[2] for s in samples)))
    print("ratio zarquil/xmllint (wall), median of pairs: %.3f  [min %.3f, max %.3f]"
          % (statistics.median(ratios), min(ratios), max(ratios)))


if __name__ == "__main__":
    main()
