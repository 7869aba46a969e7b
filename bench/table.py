#!/usr/bin/env python3
"""table.py - runs every comparison under bench/ once, each with its own
alternation of zarquil and its peers, and prints one Markdown table:
operation, unit, zarquil's median, each peer's median, the ratio
zarquil/peer of the medians, and peak memory.

Peak memory is the maximum resident set of one process: the scripts that
measure it (parse, XSLT, validation, output) report both sides; for the others one
extra run of the REXX side alone is measured here (the peer's is not).
Each script's full output is kept in the log folder it prints.

The rows of what runs on the REXX side (REXX-coded XPath and XSLT
functions, the node walk, node values into a stem) are measured again
under ooRexx, with the library built for it (--oorexx-libdir,
build-oorexx by default; bench/run.sh builds it when missing), into a last
column: ooRexx's figure and its ratio to Regina's.
Run through bench/run.sh."""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile

from benchlib import PYTHON, REPO, catalog, library_env


def run(cmd, log, env=None):
    """Runs one script, its output kept in `log`; returns the output."""
    print("running: %s" % " ".join(cmd), file=sys.stderr, flush=True)
    out = subprocess.run(cmd, cwd=REPO, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         text=True, check=False)
    with open(log, "w") as f:
        f.write(out.stdout)
    if out.returncode != 0:
        sys.exit("%s failed (%d); see %s" % (cmd[1], out.returncode, log))
    return out.stdout


def peak_mb(cmd, env):
    """Maximum resident set of one run of `cmd`, in MB."""
    proc = subprocess.Popen(cmd, cwd=REPO, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    return usage.ru_maxrss / 1024.0


def rows_of(text, names):
    """Rows 'name  wall  cpu  peak ...' of the parse/XSLT/validation tables."""
    found = {}
    for line in text.splitlines():
        parts = line.split()
        if len(parts) >= 4 and parts[0] in names:
            found[parts[0]] = (float(parts[1]), float(parts[3]))
    return found


def median_of(pattern, text):
    values = [float(m) for m in re.findall(pattern, text)]
    if not values:
        sys.exit("no match for %r" % pattern)
    return statistics.median(values)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--libdir", default=os.path.join(REPO, "build"))
    ap.add_argument("--rounds", type=int, default=5, help="alternated rounds per comparison")
    ap.add_argument("--oorexx-libdir", default=os.path.join(REPO, "build-oorexx"))
    args = ap.parse_args()
    libdir = os.path.abspath(args.libdir)
    r = str(args.rounds)
    logs = tempfile.mkdtemp(prefix="zq-bench-")
    env = library_env(libdir, LIBDIR=libdir)
    small, medium = (catalog(s, quiet=True) for s in ("small", "medium"))
    table = []  # (operation, unit, ours, {peer: value}, peak text, ooRexx's figure or None)

    def add(operation, unit, ours, peers, peak, oorexx=None):
        table.append((operation, unit, ours, peers, peak, oorexx))

    # The same scripts under ooRexx: its rexx, the library built for it,
    # and a REXX API daemon of the run's own (scripts/oorexx.sh).
    oolib = os.path.abspath(args.oorexx_libdir)
    oo_env = None
    if os.path.exists(os.path.join(oolib, "libzarquil.so")):
        prefix = subprocess.run(["bash", "scripts/oorexx.sh", "prefix"], cwd=REPO, stdout=subprocess.PIPE,
                                text=True, check=True).stdout.strip()
        oo_env = library_env(oolib, LIBDIR=oolib, ZQ_REXX=os.path.join(prefix, "bin", "rexx"))
    else:
        print("no build for ooRexx in %s: no ooRexx column" % oolib, file=sys.stderr)

    def under_oorexx(cmd, log):
        return run(["bash", "scripts/oorexx.sh", "run"] + cmd, os.path.join(logs, log), oo_env) if oo_env else None

    def peaks(ours, peers):
        return "%.0f / %s" % (ours, ", ".join("%s %.0f" % (k, v) for k, v in peers.items())) if peers \
            else "%.0f" % ours

    # Parsing the ~100 MB catalog.
    out = run([sys.executable, "bench/parse.py", "--libdir", libdir, "--runs", str(max(3, args.rounds - 2))],
              os.path.join(logs, "parse.log"))
    rows = rows_of(out, ("zarquil", "xmllint"))
    add("parse + free, ~100 MB (XMLPARSEXML)", "s", rows["zarquil"][0], {"xmllint": rows["xmllint"][0]},
        peaks(rows["zarquil"][1], {"xmllint": rows["xmllint"][1]}))

    # Walking the ~20 MB catalog.
    out = run(["bash", "bench/walk.sh", r, "medium"], os.path.join(logs, "walk.log"), env)
    ours = 1e6 / median_of(r"zarquil \d+ nodes/s, (\d+) elements/s", out)
    peer = 1e6 / median_of(r"lxml (\d+) elements/s", out)
    oo = under_oorexx(["bash", "bench/walk.sh", r, "medium"], "walk-oorexx.log")
    add("walk every node, ~20 MB (XMLEXPANDNODE)", "us/element", ours, {"lxml": peer},
        peaks(peak_mb(["regina", "bench/walk.rexx", medium, "0"], env), {}),
        oo and 1e6 / median_of(r"zarquil \d+ nodes/s, (\d+) elements/s", oo))

    # Editing.
    out = run(["bash", "bench/edit.sh", libdir, "build", "20000", r], os.path.join(logs, "edit-build.log"), env)
    add("build 20000 items, move, copy back, save", "s", median_of(r"rexx ([0-9.]+)s", out),
        {"lxml": median_of(r"lxml ([0-9.]+)s", out)},
        peaks(peak_mb(["regina", "bench/edit_build.rexx", "20000"], env), {}))
    out = run(["bash", "bench/edit.sh", libdir, "move", medium, r], os.path.join(logs, "edit-move.log"), env)
    add("move the parsed root, ~20 MB (XMLADDNODE)", "s", median_of(r"rexx ([0-9.]+)s", out),
        {"lxml": median_of(r"lxml ([0-9.]+)s", out)},
        peaks(peak_mb(["regina", "bench/edit_move.rexx", medium], env), {}))

    # XPath queries and REXX-coded XPath functions.
    out = run(["bash", "bench/xpath.sh", r, "10000"], os.path.join(logs, "xpath.log"), env)
    pairs = re.findall(r"pair: xmllint ([0-9.]+) us/q \| text zarquil ([0-9.]+) lxml ([0-9.]+) us/q .*?"
                       r"compiled zarquil ([0-9.]+) lxml ([0-9.]+) .*?string variable ([0-9.]+) .*?"
                       r"function call zarquil ([0-9.]+) us, RexxStart ([0-9.]+) us .*?lxml ([0-9.]+) us,"
                       r" cpu per call ([0-9.]+) us", out)
    if not pairs:
        sys.exit("no pairs in the XPath output")
    med = [statistics.median(float(p[i]) for p in pairs) for i in range(10)]
    xpath_peak = peaks(peak_mb(["regina", "bench/xpath.rexx", small, "10000", "compiled"], env), {})
    add("XPath query as text, ~1 MB", "us/query", med[1], {"lxml": med[2], "xmllint (a process each)": med[0]},
        xpath_peak)
    add("XPath query compiled, $n a REXX variable, ~1 MB", "us/query", med[3],
        {"lxml, $n a number": med[4], "lxml, $n a string": med[5]}, xpath_peak)
    oo = under_oorexx(["bash", "bench/xpath.sh", r, "10000", "func"], "xpath-oorexx.log")
    oo_call = oo and re.search(r"median over \d+ pairs: REXX function: zarquil ([0-9.]+) us per call, "
                               r"CPU per call ([0-9.]+) us", oo)
    add("REXX-coded XPath function, per call", "us/call", med[6],
        {"RexxStart of the same program": med[7], "lxml Python function": med[8]}, "",
        oo_call and float(oo_call.group(1)))
    add("REXX-coded XPath function, CPU per call (both threads)", "us/call", med[9], {}, "",
        oo_call and float(oo_call.group(2)))

    # XSLT.
    out = run([sys.executable, "bench/xslt.py", "--libdir", libdir, "--runs", r], os.path.join(logs, "xslt.log"))
    rows = rows_of(out, ("zarquil", "xsltproc", "lxml"))
    add("XSLT, ~20 MB (parse, transform, save)", "s", rows["zarquil"][0],
        {"xsltproc": rows["xsltproc"][0], "lxml": rows["lxml"][0]},
        peaks(rows["zarquil"][1], {"xsltproc": rows["xsltproc"][1], "lxml": rows["lxml"][1]}))

    # A REXX-coded function called from a stylesheet, once per item.
    out = run([sys.executable, "bench/xslt_ext.py", "--libdir", libdir, "--runs", r],
              os.path.join(logs, "xslt-ext.log"))
    oo = under_oorexx([sys.executable, "bench/xslt_ext.py", "--libdir", oolib, "--runs", r, "--no-peer"],
                      "xslt-ext-oorexx.log")
    add("REXX-coded XSLT extension function, per call", "us/call",
        median_of(r"cost per call, zarquil:\s+([0-9.]+) us", out),
        {"lxml Python function": median_of(r"cost per call, lxml:\s+([0-9.]+) us", out),
         "RexxStart of the same code in store": median_of(r"RexxStart of the same code in store:\s+([0-9.]+) us", out)},
        "", oo and median_of(r"cost per call, zarquil:\s+([0-9.]+) us", oo))
    add("REXX-coded XSLT extension function, CPU per call (both threads)", "us/call",
        median_of(r"cpu per call, zarquil:\s+([0-9.]+) us", out), {}, "",
        oo and median_of(r"cpu per call, zarquil:\s+([0-9.]+) us", oo))

    # Validation.
    out = run([sys.executable, "bench/validate.py", "--libdir", libdir, "--runs", r],
              os.path.join(logs, "validate.log"))
    rows = rows_of(out, ("xmllint", "handles", "files", "lxml"))
    for name, what in (("handles", "schema and document as handles"), ("files", "both as file names")):
        add("XSD validation, ~20 MB, %s" % what, "s", rows[name][0],
            {"xmllint": rows["xmllint"][0], "lxml": rows["lxml"][0]},
            peaks(rows[name][1], {"xmllint": rows["xmllint"][1], "lxml": rows["lxml"][1]}))

    # RELAX NG validation, canonical XML and indented saving of a ~50 MB
    # catalog, each against the xmllint run that does the same.
    out = run([sys.executable, "bench/output.py", "--libdir", libdir, "--runs", r], os.path.join(logs, "output.log"))
    for name, what in (("relaxng", "RELAX NG validation (XMLVALIDATEDOC), xmllint --relaxng"),
                       ("c14n", "canonical XML with comments (XMLCANONICAL), xmllint --c14n"),
                       ("format", "indented save (XMLSAVEDOC with I), xmllint --format")):
        sides = {}
        for line in out.splitlines():
            parts = line.split()
            if len(parts) >= 5 and parts[0] == name:
                sides[parts[1]] = (float(parts[2]), float(parts[4]))
        add("%s, ~50 MB" % what, "s", sides["zarquil"][0], {"xmllint": sides["xmllint"][0]},
            peaks(sides["zarquil"][1], {"xmllint": sides["xmllint"][1]}))

    # 100,000 values of a node set into a stem.
    out = run(["regina", "bench/stem.rexx", medium, r], os.path.join(logs, "stem.log"), env)
    lxml_out = run([PYTHON, "bench/stem_lxml.py", medium, r], os.path.join(logs, "stem-lxml.log"))
    evaluation = median_of(r"evaluation ([0-9.]+) ms", out)
    stem, loop = median_of(r"stem ([0-9.]+) ms", out), median_of(r"loop ([0-9.]+) ms", out)
    oo = oo_env and under_oorexx([oo_env["ZQ_REXX"], subprocess.run(
        [sys.executable, "bench/benchlib.py", "program", "bench/stem.rexx"], cwd=REPO, env=oo_env,
        stdout=subprocess.PIPE, text=True, check=True).stdout.strip(), medium, r], "stem-oorexx.log")
    add("100,000 node values into a stem, ~20 MB (XMLFINDSTEM)", "ms", stem,
        {"XMLFINDNODE + XMLNODESETITEM/XMLNODECONTENT loop": loop, "lxml list": median_of(r"list ([0-9.]+) ms", lxml_out)},
        "", oo and median_of(r"stem ([0-9.]+) ms", oo))
    add("the same less the XPath evaluation both make (%.0f ms)" % evaluation, "ms", stem - evaluation,
        {"the loop less the evaluation": loop - evaluation}, "")

    # The streaming reader: records of the ~100 MB catalog, nodes of the
    # ~20 MB one, expansion of the ~20 MB one, and a 2.2 GB body over loopback.
    out = run([sys.executable, "bench/read.py", "--libdir", libdir, "--runs", r], os.path.join(logs, "read.log"))
    rows = rows_of(out, ("zarquil", "lxml"))
    add("stream every item as a record, ~100 MB (XMLREADRECORD, XPath, XMLFREEDOC)", "s", rows["zarquil"][0],
        {"lxml iterparse": rows["lxml"][0]}, peaks(rows["zarquil"][1], {"lxml iterparse": rows["lxml"][1]}))
    m = re.search(r"nodes, ~20 MB, every node read: zarquil ([0-9.]+) s, lxml ([0-9.]+) s \(XMLREADNODE ([0-9.]+) us", out)
    add("read every node, ~20 MB, the whole loop (XMLREADNODE, %s us a node)" % m.group(3), "s",
        float(m.group(1)), {"lxml iterparse, every event": float(m.group(2))}, "")
    for how, label in (("dropped", "the stem dropped"), ("kept \\(K\\)", "the stem kept (K)")):
        m = re.search(r"expansion, ~20 MB, every node, the stem %s: zarquil ([0-9.]+) s, lxml ([0-9.]+) s" % how, out)
        add("expand every node, ~20 MB (XMLEXPANDNODE), %s" % label, "s", float(m.group(1)),
            {"lxml, the same of every element": float(m.group(2))}, "")
    m = re.search(r"\(([0-9.]+) MB, (\d+) records\): wall ([0-9.]+) s, cpu [0-9.]+ s, peak ([0-9.]+) MB", out)
    if m:
        add("stream every item as a record, a %.0f MB body over loopback http" % float(m.group(1)), "s",
            float(m.group(3)), {}, "%.0f" % float(m.group(4)))

    # Editing node by node, and the record loop's contexts.
    out = run([sys.executable, "bench/edits.py", "--libdir", libdir, "--runs", r], os.path.join(logs, "edits.log"))

    def edit_row(label):
        line = next(l for l in out.splitlines() if l.startswith(label + ":"))
        sides = re.findall(r"([\w-]+) ([0-9.]+) s ([0-9.]+) MB", line)
        return {name: (float(t), float(m)) for name, t, m in sides}

    for label, what in (("remove 100000 items, ~50 MB", "remove 100,000 items one call each, ~50 MB (XMLREMOVENODE)"),
                        ("move 89580 items one by one, ~20 MB", "move 89,580 items one call each, ~20 MB (XMLADDNODE)"),
                        ("move the root, ~100 MB", "move the parsed root into a new document, ~100 MB (XMLADDNODE)")):
        sides = edit_row(label)
        add(what, "s", sides["zarquil"][0], {"lxml": sides["lxml"][0]}, "")
    sides = edit_row("build 1000000 elements")
    add("build 1,000,000 elements with text (XMLADDELEMENT)", "s", sides["zarquil"][0],
        {"lxml": sides["lxml"][0], "lxml keeping each element": sides["lxml-kept"][0]},
        peaks(sides["zarquil"][1], {"lxml": sides["lxml"][1], "lxml keeping each element": sides["lxml-kept"][1]}))
    sides = edit_row("30000 records, a context each, ~20 MB")
    kept = (sides["forget"][1] - sides["free"][1]) * 1048576 / 30000
    add("30,000 records, a context each never freed (%.0f bytes kept a context)" % kept, "s", sides["forget"][0],
        {"the same loop freeing them": sides["free"][0]}, peaks(sides["forget"][1], {"freeing": sides["free"][1]}))

    # Fetching from a loopback server.
    out = run([sys.executable, "bench/fetch.py", "--libdir", libdir, "--runs", r, "--gets", "5"],
              os.path.join(logs, "fetch.log"), env)
    for m in re.finditer(r"^(https?)\s+(\d+) MB\s+([0-9.]+)\s+([0-9.]+)\s+([0-9.]+)\s+([0-9.]+|-)", out, re.M):
        peers = {"urllib": float(m.group(4)), "curl": float(m.group(5))}
        if m.group(6) != "-":
            peers["libxml2's client alone"] = float(m.group(6))
        add("XMLGET of a %s MB body, loopback %s" % (m.group(2), m.group(1)), "ms", float(m.group(3)), peers, "")
    m = re.search(r"peak (\d+) MB body: XMLGET ([0-9.]+) MB \(([0-9.]+) times the body\), urllib ([0-9.]+) MB; "
                  r"a \d+ MB result handed to REXX ([0-9.]+) ms", out)
    if m:
        add("XMLGET of a %s MB body, one GET a process: peak memory (%s times the body)" % (m.group(1), m.group(3)),
            "MB", float(m.group(2)), {"urllib": float(m.group(4))}, "")
        add("a %s MB result handed to REXX by a function that only makes it (bigresult.c)" % m.group(1), "ms",
            float(m.group(5)), {}, "")

    print("| operation | unit | zarquil | peers | zarquil/peer | peak MB (zarquil / peers) | under ooRexx (/Regina) |")
    print("|---|---|---:|---|---|---|---|")
    for operation, unit, ours, peers, peak, oorexx in table:
        print("| %s | %s | %.3g | %s | %s | %s | %s |" % (
            operation, unit, ours, "; ".join("%s %.3g" % (k, v) for k, v in peers.items()),
            "; ".join("%.3g" % (ours / v) for v in peers.values()), peak,
            "%.3g (%.2f)" % (oorexx, oorexx / ours) if oorexx else ""))
    print("\nlogs: %s" % logs)


if __name__ == "__main__":
    main()
