#!/usr/bin/env python3
"""Editing node by node, side by side with lxml (edit_ops.rexx beside
edit_ops.py), and the record loop with and without XMLFREECONTEXT
(contexts.rexx):

- remove: the first 100,000 items of the ~50 MB catalog (the first half of
  the large one, data/catalog-half.xml, made once) removed one call each;
- move: every item of the ~20 MB catalog (89,580) moved one call each under
  the root of a new document;
- root: the root of the ~100 MB catalog moved under that of a new document;
- build: 1,000,000 elements with text made under one root, beside lxml
  dropping each element and keeping each (a proxy each, as the library
  keeps a record of each handle it gives out); time and peak memory;
- contexts: 30,000 records of the ~20 MB catalog, each queried through a
  context of its own, with XMLFREECONTEXT and without; time and peak memory.

    python3 bench/edits.py [--libdir build] [--runs 5]

Each comparison alternates its commands RUNS times after one warm-up each;
times are each program's own (the parse and set-up not counted), peak
memory GNU time's. Medians of each side and of the per-round ratios.
"""
import os
import statistics

import subprocess
import tempfile

from benchlib import HERE, PYTHON, arguments, catalog, library_env


def half_catalog(large, path):
    """The first items of the large catalog, up to about half its size."""
    if os.path.exists(path):
        return path
    from output import half_catalog as make
    return make(large, path)


def own_seconds(cmd, env):
    """A program's own seconds (its last line of output) and its peak MB."""
    with tempfile.NamedTemporaryFile("r") as out, tempfile.NamedTemporaryFile("r") as peak:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak.name] + cmd, env=env, stdout=open(out.name, "w"),
                       stderr=subprocess.DEVNULL, check=True)
        return float(out.read().split()[-1]), int(peak.read().split()[-1]) / 1024.0


def compare(label, commands, runs, env):
    for cmd in commands.values():
        own_seconds(cmd, env)
    rows = {name: [] for name in commands}
    for _ in range(runs):
        for name, cmd in commands.items():
            rows[name].append(own_seconds(cmd, env))
    names = list(commands)
    ours = names[0]
    parts = []
    for name in names:
        parts.append("%s %.4f s %.1f MB" % (name, statistics.median(r[0] for r in rows[name]),
                                             statistics.median(r[1] for r in rows[name])))
    for peer in names[1:]:
        r = [a[0] / b[0] for a, b in zip(rows[ours], rows[peer])]
        parts.append("%s/%s %.3f [%.2f-%.2f]" % (ours, peer, statistics.median(r), min(r), max(r)))
    print("%s: %s" % (label, "; ".join(parts)))


def main():
    args = arguments(5).parse_args()
    env = library_env(args.libdir)
    medium = catalog("medium", quiet=True)
    large = catalog("large", quiet=True)
    half = half_catalog(large, os.path.join(HERE, "data", "catalog-half.xml"))
    rexx = os.path.join(HERE, "edit_ops.rexx")
    peer = os.path.join(HERE, "edit_ops.py")

    compare("remove 100000 items, ~50 MB", {"zarquil": ["regina", rexx, "remove", half, "100000"],
                                            "lxml": [PYTHON, peer, "remove", half, "100000"]}, args.runs, env)
    compare("move 89580 items one by one, ~20 MB", {"zarquil": ["regina", rexx, "move", medium],
                                                    "lxml": [PYTHON, peer, "move", medium]}, args.runs, env)
    compare("move the root, ~100 MB", {"zarquil": ["regina", rexx, "root", large],
                                       "lxml": [PYTHON, peer, "root", large]}, args.runs, env)
    compare("build 1000000 elements", {"zarquil": ["regina", rexx, "build", "1000000"],
                                       "lxml": [PYTHON, peer, "build", "1000000"],
                                       "lxml-kept": [PYTHON, peer, "buildkeep", "1000000"]}, args.runs, env)
    contexts = os.path.join(HERE, "contexts.rexx")
    compare("30000 records, a context each, ~20 MB", {"forget": ["regina", contexts, medium, "30000", "forget"],
                                                      "free": ["regina", contexts, medium, "30000", "free"]},
            args.runs, env)


if __name__ == "__main__":
    main()
