#!/usr/bin/env python3
"""What the benchmark scripts share: where things are, the environment that
lets the interpreter load the built library, one timed run of a command,
the shared generator's catalogs, and Debian's python3-lxml for the peers.

The library's side runs under REXX, the interpreter ZQ_REXX names (regina
when unset); bench/table.py runs some scripts again with ZQ_REXX naming
ooRexx's rexx and LIBDIR the build for ooRexx. Under ooRexx a program is
run as an ooRexx program uses the library at its fastest (host_program):
required as a package (::REQUIRES 'zarquil' LIBRARY), where each function
call site is resolved once, not looked up in the REXX API daemon at every
call as RxFuncAdd's functions are.

    prog=$(python3 bench/benchlib.py program bench/walk.rexx)

Python scripts import it; the shell scripts run it:

    eval "$(python3 bench/benchlib.py env LIBDIR)"   # exports the library path
    python3 bench/benchlib.py lxml                   # installs lxml when missing
"""
import argparse
import os
import shlex
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
SHARED = os.path.join(REPO, "..", "shared", "bench")
GENERATOR = os.path.join(SHARED, "gen.py")
LXML_XSLT = os.path.join(SHARED, "peers", "lxml_xslt.py")  # the lxml peer of XSLT
PYTHON = "/usr/bin/python3"  # Debian's, which imports lxml
TIME = "/usr/bin/time"  # GNU time (Debian's time package)
REXX = os.environ.get("ZQ_REXX") or "regina"  # the interpreter of the library's side


def arguments(runs, size=None):
    """A parser that knows --libdir (the build, ../build by default), --runs
    (alternated rounds, RUNS by default) and, given a SIZE, --size (the
    generator's catalog, SIZE by default); the script adds its own."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--libdir", default=os.path.join(REPO, "build"))
    ap.add_argument("--runs", type=int, default=runs)
    if size:
        ap.add_argument("--size", default=size)
    return ap


def host_program(path):
    """PATH as the interpreter REXX runs it: itself under Regina; under ooRexx
    a copy (of the same name, in a folder of its own) that requires the
    library as a package in place of its RxFuncAdd."""
    if os.path.basename(REXX) == "regina":
        return path
    folder = os.path.join(tempfile.gettempdir(), "zq-bench-oorexx")
    os.makedirs(folder, exist_ok=True)
    copy = os.path.join(folder, os.path.basename(path))
    with open(path) as f:
        lines = [line for line in f if "RxFuncAdd 'XMLLOADFUNCS'" not in line]
    with open(copy, "w") as f:
        f.writelines(lines)
        f.write("\n::requires 'zarquil' library\n")
    return copy


def library_env(libdir, **extra):
    """os.environ with the interpreter finding libzarquil.so (and what it
    links) in LIBDIR first (Regina through REGINA_ADDON_DIR, ooRexx through
    LD_LIBRARY_PATH), plus EXTRA."""
    libdir = os.path.abspath(libdir)
    old = os.environ.get("LD_LIBRARY_PATH")
    return dict(os.environ, REGINA_ADDON_DIR=libdir, LD_LIBRARY_PATH=libdir + (":" + old if old else ""), **extra)


def timed(cmd, env, stdout_path=None, gnu_time=False):
    """Wall s, CPU s, peak resident MB and error output of one run of CMD,
    its output to STDOUT_PATH or nowhere; a failing run ends the benchmark
    with its error output. The peak is wait4's, as the kernel counts it for
    the child; the kernel counts it from the fork, so a child forked from a
    large Python starts at Python's size: with GNU_TIME, GNU time (small
    itself) forks the command and reports its peak instead."""
    with tempfile.NamedTemporaryFile("r") as peak:
        if gnu_time:
            cmd = [TIME, "-f", "%M", "-o", peak.name] + cmd
        out = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
        t0 = time.monotonic()
        p = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.PIPE, env=env)
        err = p.stderr.read().decode(errors="replace")
        _, status, ru = os.wait4(p.pid, 0)
        wall = time.monotonic() - t0
        p.stderr.close()
        if stdout_path:
            out.close()
        if os.waitstatus_to_exitcode(status) != 0:
            sys.exit("failed: %s\n%s" % (" ".join(cmd), err))
        peak_mb = int(peak.read().split()[-1]) / 1024.0 if gnu_time else ru.ru_maxrss / 1024.0
    return wall, ru.ru_utime + ru.ru_stime, peak_mb, err


def wait_for(path, seconds=30):
    """Waits until a server started in the background has written PATH."""
    for _ in range(int(seconds / 0.05)):
        if os.path.exists(path):
            return
        time.sleep(0.05)
    sys.exit("no %s after %d s" % (path, seconds))


def print_medians(rows, width=8):
    """One line per command of ROWS (name: samples of timed()): the median
    wall, CPU and peak; bench/table.py reads these lines."""
    print("%-*s %10s %10s %12s" % (width, "", "wall s", "cpu s", "peak MB"))
    for name, samples in rows.items():
        print("%-*s %10.3f %10.3f %12.1f" % (width, name, statistics.median(s[0] for s in samples),
              statistics.median(s[1] for s in samples), statistics.median(s[2] for s in samples)))


def catalog(size, path=None, quiet=False):
    """PATH (bench/data/catalog-SIZE.xml by default), made by the shared
    generator at SIZE (small, medium, large) when it is missing."""
    path = path or os.path.join(HERE, "data", "catalog-%s.xml" % size)
    if not os.path.exists(path):
        subprocess.check_call([sys.executable, GENERATOR, "--out", os.path.dirname(path), size],
                              stdout=subprocess.DEVNULL if quiet else None)
    return path


def ensure_lxml():
    """Installs Debian's python3-lxml when /usr/bin/python3 cannot import it."""
    if subprocess.call([PYTHON, "-c", "import lxml.etree"], stderr=subprocess.DEVNULL) == 0:
        return
    print("installing python3-lxml", file=sys.stderr)
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    install = sudo + ["apt-get", "install", "-y", "-qq", "python3-lxml"]
    if subprocess.call(install, env=env, stdout=subprocess.DEVNULL) != 0:
        subprocess.check_call(sudo + ["apt-get", "update", "-qq"], stdout=subprocess.DEVNULL)
        subprocess.check_call(install, env=env, stdout=subprocess.DEVNULL)


def main(argv):
    if len(argv) == 3 and argv[1] == "env":
        env = library_env(argv[2])
        print("export REGINA_ADDON_DIR=%s LD_LIBRARY_PATH=%s"
              % (shlex.quote(env["REGINA_ADDON_DIR"]), shlex.quote(env["LD_LIBRARY_PATH"])))
    elif len(argv) == 2 and argv[1] == "lxml":
        ensure_lxml()
    elif len(argv) == 3 and argv[1] == "program":
        print(host_program(argv[2]))
    else:
        sys.exit("usage: benchlib.py env LIBDIR | benchlib.py lxml | benchlib.py program FILE")


if __name__ == "__main__":
    main(sys.argv)
