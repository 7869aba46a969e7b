#!/usr/bin/env python3
"""Schema validation speed: the ~20 MB generated catalog validated against
the shared catalog.xsd through XMLVALIDATEDOC, with schema and document as
handles and both as file names, side by side with `xmllint --noout
--schema` and Python lxml (the shared peer script) on the same files.

    python3 bench/validate.py [--libdir build] [--runs 7] [--file PATH]

The four commands alternate RUNS times (after one warm-up each); each whole
run is timed (interpreter start, compile, parse, validate, free). For each
round the ratio of each command's wall time to xmllint's is taken; the
median of those ratios is quoted with each command's median wall time, CPU
and peak resident memory. The input is made with the shared generator when
it is missing.
"""
import os
import statistics

from benchlib import HERE, PYTHON, SHARED, arguments, catalog, library_env, timed


def main():
    ap = arguments(7)
    ap.add_argument("--file", default=os.path.join(HERE, "data", "catalog-medium.xml"))
    args = ap.parse_args()

    catalog("medium", args.file)
    xsd = os.path.join(SHARED, "catalog.xsd")
    env = library_env(args.libdir)
    rexx = os.path.join(HERE, "validate.rexx")
    commands = {
        "xmllint": ["xmllint", "--noout", "--schema", xsd, args.file],
        "handles": ["regina", rexx, "handles", xsd, args.file],
        "files": ["regina", rexx, "files", xsd, args.file],
        "lxml": [PYTHON, os.path.join(SHARED, "peers", "lxml_validate.py"), xsd, args.file],
    }
    for cmd in commands.values():
        timed(cmd, env)
    samples = {name: [] for name in commands}
    ratios = {name: [] for name in commands if name != "xmllint"}
    for _ in range(args.runs):
        round_ = {name: timed(cmd, env) for name, cmd in commands.items()}
        for name, s in round_.items():
            samples[name].append(s)
            if name != "xmllint":
                ratios[name].append(s[0] / round_["xmllint"][0])

    size = os.path.getsize(args.file) / 1e6
    print("input: %s (%.1f MB), schema %s, %d alternated rounds" % (args.file, size, xsd, args.runs))
    print("%-8s %10s %10s %12s %16s" % ("", "wall s", "cpu s", "peak MB", "/xmllint (wall)"))
    for name, s in samples.items():
        r = ratios.get(name)
        print("%-8s %10.3f %10.3f %12.1f %16s" % (
            name, statistics.median(x[0] for x in s), statistics.median(x[1] for x in s),
            statistics.median(x[2] for x in s),
            "%.3f [%.3f-%.3f]" % (statistics.median(r), min(r), max(r)) if r else "1"))


if __name__ == "__main__":
    main()
