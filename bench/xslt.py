#!/usr/bin/env python3
"""XSLT speed and peak memory: the ~20 MB generated catalog transformed with
the shared catalog.xsl (an HTML table sorted by price) by XMLPARSEXSLT +
XMLPARSEXML + XMLAPPLYSTYLESHEET + XMLSAVEDOC, run by Regina against the
built library, side by side with `xsltproc` and the lxml peer on the same
files, each writing the result to a file.

    python3 bench/xslt.py [--libdir build] [--runs 7] [--size medium]

The three commands alternate RUNS times (after one warm-up each); for each
round the ratios ours / xsltproc (wall time, peak resident memory) and ours /
lxml (wall time) are taken, and their medians are quoted along with each
command's median wall time, CPU and peak memory (from wait4, as the kernel
reports it for the child). The library's output is checked to be byte for
byte what xsltproc writes. The input is made with the shared generator when
it is missing; lxml is Debian's python3-lxml under /usr/bin/python3,
installed when missing.
"""
import filecmp
import os
import statistics
import sys
import tempfile

from benchlib import HERE, LXML_XSLT, PYTHON, SHARED, arguments, catalog, ensure_lxml, library_env, print_medians, timed

STYLESHEET = os.path.join(SHARED, "catalog.xsl")


def main():
    args = arguments(7, size="medium").parse_args()

    data = catalog(args.size)
    ensure_lxml()
    env = library_env(args.libdir)
    work = tempfile.mkdtemp(prefix="zq-xslt-bench-")
    outs = {name: os.path.join(work, name + ".html") for name in ("zarquil", "xsltproc", "lxml")}
    commands = {
        "zarquil": (["regina", os.path.join(HERE, "xslt.rexx"), STYLESHEET, data, outs["zarquil"]], None),
        "xsltproc": (["xsltproc", "-o", outs["xsltproc"], STYLESHEET, data], None),
        "lxml": ([PYTHON, LXML_XSLT, STYLESHEET, data], outs["lxml"]),
    }

    for cmd, path in commands.values():
        timed(cmd, env, path)
    if not filecmp.cmp(outs["zarquil"], outs["xsltproc"], shallow=False):
        sys.exit("the library's output differs from xsltproc's (%s, %s)" % (outs["zarquil"], outs["xsltproc"]))
    rows = {name: [] for name in commands}
    wall_x, peak_x, wall_l = [], [], []
    for _ in range(args.runs):
        for name, (cmd, path) in commands.items():
            rows[name].append(timed(cmd, env, path))
        z, x, l = rows["zarquil"][-1], rows["xsltproc"][-1], rows["lxml"][-1]
        wall_x.append(z[0] / x[0])
        peak_x.append(z[2] / x[2])
        wall_l.append(z[0] / l[0])
    for path in outs.values():
        os.remove(path)
    os.rmdir(work)

    size = os.path.getsize(data) / 1e6
    print("input: %s (%.1f MB), %d alternated rounds; output identical to xsltproc's" % (data, size, args.runs))
    print_medians(rows, 9)

    def quote(label, xs):
        print("%-36s %.3f  [min %.3f, max %.3f]" % (label, statistics.median(xs), min(xs), max(xs)))
    quote("zarquil/xsltproc wall, median:", wall_x)
    quote("zarquil/xsltproc peak memory, median:", peak_x)
    quote("zarquil/lxml wall, median:", wall_l)


if __name__ == "__main__":
    main()
