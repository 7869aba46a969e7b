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
import os
import statistics

from benchlib import HERE, arguments, catalog, library_env, print_medians, timed


def main():
    ap = arguments(7)
    ap.add_argument("--file", default=os.path.join(HERE, "data", "catalog-large.xml"))
    ap.add_argument("--letters", default="")
    args = ap.parse_args()

    catalog("large", args.file)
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
    print_medians(rows)
    print("ratio zarquil/xmllint (wall), median of pairs: %.3f  [min %.3f, max %.3f]"
          % (statistics.median(ratios), min(ratios), max(ratios)))


if __name__ == "__main__":
    main()
