#!/usr/bin/env python3
"""RELAX NG validation, canonical XML and indented saving of a ~50 MB
catalog (the first half of the generated ~100 MB one, made for the run),
each whole run (interpreter start, parse, the work, free) side by side with
the xmllint run that does the same: --relaxng against catalog.rng (the
shared catalog.xsd in RELAX NG), --c14n and --format, each writing to a
file. The two outputs of each pair are checked equal byte for byte.

    python3 bench/output.py [--libdir build] [--runs 5]

The commands of each pair alternate RUNS times after one warm-up each; the
median of the per-pair ratios (zarquil/xmllint, wall) is quoted with each
side's median wall time, CPU and peak resident memory (through GNU time).
"""
import filecmp
import os
import statistics
import sys
import tempfile

from benchlib import HERE, TIME, arguments, catalog, library_env, timed


def half_catalog(large, path):
    """The first items of the large catalog, up to about half its size."""
    if os.path.exists(path):
        return path
    with open(large, "rb") as f, open(path + ".part", "wb") as out:
        limit = os.path.getsize(large) // 2
        written = 0
        for line in f:
            out.write(line)
            written += len(line)
            if written >= limit and line.strip() == b"</item>":
                break
        out.write(b"</catalog>\n")
    os.rename(path + ".part", path)
    return path


def main():
    args = arguments(5).parse_args()
    if not os.access(TIME, os.X_OK):
        sys.exit("needs GNU time as %s (apt-get install time)" % TIME)
    doc = half_catalog(catalog("large", quiet=True), os.path.join(HERE, "data", "catalog-half.xml"))
    rng = os.path.join(HERE, "catalog.rng")
    rexx = os.path.join(HERE, "output.rexx")
    env = library_env(args.libdir)
    work = tempfile.mkdtemp(prefix="zq-output-")
    ours, theirs = os.path.join(work, "zarquil.out"), os.path.join(work, "xmllint.out")
    pairs = {
        "relaxng": (["regina", rexx, "relaxng", doc, ours, rng], ["xmllint", "--noout", "--relaxng", rng, doc], None),
        "c14n": (["regina", rexx, "c14n", doc, ours], ["xmllint", "--c14n", doc], theirs),
        "format": (["regina", rexx, "format", doc, ours], ["xmllint", "--format", doc], theirs),
    }
    print("input: %s (%.1f MB), %d alternated rounds" % (doc, os.path.getsize(doc) / 1e6, args.runs))
    print("%-8s %-8s %10s %10s %12s %18s" % ("", "", "wall s", "cpu s", "peak MB", "zarquil/xmllint"))
    for name, (zq, lint, lint_out) in pairs.items():
        run = {"zarquil": lambda: timed(zq, env, gnu_time=True),
               "xmllint": lambda: timed(lint, env, stdout_path=lint_out, gnu_time=True)}
        for side in run.values():
            side()
        if lint_out and not filecmp.cmp(ours, theirs, shallow=False):
            sys.exit("%s: the outputs differ (%s, %s)" % (name, ours, theirs))
        samples = {side: [] for side in run}
        for _ in range(args.runs):
            for side, go in run.items():
                samples[side].append(go())
        ratios = [a[0] / b[0] for a, b in zip(samples["zarquil"], samples["xmllint"])]
        for side, s in samples.items():
            print("%-8s %-8s %10.3f %10.3f %12.1f %18s" % (
                name, side, statistics.median(x[0] for x in s), statistics.median(x[1] for x in s),
                statistics.median(x[2] for x in s),
                "%.3f [%.3f-%.3f]" % (statistics.median(ratios), min(ratios), max(ratios)) if side == "zarquil" else ""))
    for path in (ours, theirs):
        if os.path.exists(path):
            os.remove(path)
    os.rmdir(work)


if __name__ == "__main__":
    main()
