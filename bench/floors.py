#!/usr/bin/env python3
"""Where the time of a call goes, counted in instructions (valgrind's
callgrind, the same on a busy machine as on a quiet one): for each
workload, the instructions of one iteration of the REXX loop, split into
the library's own (its entry, libxml2 included, less the interpreter's
variable pool it calls), the interpreter's variable pool, and the rest of
the interpreter (running the REXX loop and calling the function); for a
REXX-coded stylesheet function, the interpreter's RexxStart against the
rest. An iteration is the difference of two runs that differ only
in their number of iterations, over that difference.

    python3 bench/floors.py [--libdir build]

Workloads: XMLREADNODE over the nodes of the ~1 MB catalog; XMLADDNODE
moving its items one by one into a new document; XMLEXPANDNODE with K over
its nodes; a REXX-coded stylesheet function called once per item (against
the same stylesheet with concat() in its place).
"""
import os
import re
import subprocess
import sys
import tempfile

from benchlib import HERE, arguments, catalog, library_env

LOAD = "call RxFuncAdd 'XMLLOADFUNCS', 'zarquil', 'XMLLOADFUNCS'; call XMLLOADFUNCS\n"

PROGRAMS = {
    "XMLREADNODE, a node": (LOAD + "parse arg file n\nr = XMLOPENREADER(file)\n"
                            "do n; call XMLREADNODE r, 'n.'; end\n", 2000, 42000),
    "XMLEXPANDNODE with K, a node": (LOAD + "parse arg file n\nd = XMLPARSEXML(file)\n"
                                     "call XMLFINDSTEM 'h.', '//node()', d, , 'H'\n"
                                     "do i = 1 to n; call XMLEXPANDNODE 'n.', h.i, 'K'; end\n", 2000, 42000),
    "XMLADDNODE, an item moved into another document": (
        LOAD + "parse arg file n\nd = XMLPARSEXML(file)\ncall XMLFINDSTEM 'h.', '/catalog/item', d, , 'H'\n"
        "t = XMLNEWDOC(); r = XMLADDELEMENT(t, 'moved')\ndo i = 1 to n; call XMLADDNODE r, h.i; end\n", 400, 4400),
}

STYLESHEET = """<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:ext="urn:bench:ext" xmlns:zx="urn://zarquil/xslt" exclude-result-prefixes="ext zx">
  <zx:function name="ext:label" all-strings="yes">return '['arg(1)']'</zx:function>
  <xsl:template match="/catalog"><r><xsl:for-each select="item[position() &lt;= %d]">
    <x><xsl:value-of select="%s"/></x></xsl:for-each></r></xsl:template>
</xsl:stylesheet>
"""
TRANSFORM = (LOAD + "parse arg sheet file\ns = XMLPARSEXSLT(sheet); d = XMLPARSEXML(file)\n"
             "r = XMLAPPLYSTYLESHEET(s, d)\nif r == '0' then say XMLERROR()\n")


def counts(cmd, env):
    """Total instructions, and the inclusive ones of the functions we split by."""
    with tempfile.NamedTemporaryFile(suffix=".out") as out:
        subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out.name] + cmd, env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        text = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100", out.name],
                              capture_output=True, text=True, check=True).stdout
    found = {"total": int(re.search(r"([\d,]+) \(100.0%\)\s+PROGRAM TOTALS", text).group(1).replace(",", ""))}
    for key, pattern in (("entries", r"zq::rexx::dispatch\("), ("pool", r"\?\?\?:RexxVariablePool "),
                         ("start", r"\?\?\?:RexxStart ")):
        m = re.search(r"^\s*([\d,]+) \([ \d.]+%\)\s+\S*" + pattern, text, re.M)
        found[key] = int(m.group(1).replace(",", "")) if m else 0
    return found


def split(label, few, many, n):
    d = {k: (many[k] - few[k]) / n for k in few}
    library = d["entries"] - d["pool"]
    rest = d["total"] - d["entries"]
    print("%s: %.0f instructions: library %.0f (%.0f%%), the interpreter's variable pool %.0f (%.0f%%),"
          " its loop and call %.0f (%.0f%%)" % (label, d["total"], library, 100 * library / d["total"], d["pool"],
                                               100 * d["pool"] / d["total"], rest, 100 * rest / d["total"]))


def split_nested(label, few, many, n):
    """REXX code the library runs does so on a thread of its own, outside
    the caller's entry: RexxStart against all the rest."""
    d = {k: (many[k] - few[k]) / n for k in few}
    rest = d["total"] - d["start"]
    print("%s: %.0f instructions: the interpreter's RexxStart %.0f (%.0f%%), all the rest %.0f (%.0f%%; the"
          " library's, the variables it sets for the code and, as callgrind counts them, the spins of the thread"
          " that waits)" % (label, d["total"], d["start"], 100 * d["start"] / d["total"], rest,
                            100 * rest / d["total"]))


def main():
    args = arguments(1).parse_args()
    env = library_env(args.libdir)
    small = catalog("small", quiet=True)
    work = tempfile.mkdtemp(prefix="zq-floors-")
    for label, (source, few, many) in PROGRAMS.items():
        program = os.path.join(work, "p.rexx")
        with open(program, "w") as f:
            f.write(source)
        split(label, counts(["regina", program, small, str(few)], env), counts(["regina", program, small, str(many)], env),
              many - few)
    program = os.path.join(work, "t.rexx")
    with open(program, "w") as f:
        f.write(TRANSFORM)
    runs = {}
    for test in ("ext:label(string(name))", "concat('[', string(name), ']')"):
        for n in (200, 2200):
            sheet = os.path.join(work, "s.xsl")
            with open(sheet, "w") as f:
                f.write(STYLESHEET % (n, test))
            runs[(test[:3], n)] = counts(["regina", program, sheet, small], env)
    few = {k: runs[("ext", 200)][k] - runs[("con", 200)][k] for k in runs[("ext", 200)]}
    many = {k: runs[("ext", 2200)][k] - runs[("con", 2200)][k] for k in runs[("ext", 2200)]}
    split_nested("REXX-coded stylesheet function, a call", few, many, 2000)


if __name__ == "__main__":
    sys.exit(main())
