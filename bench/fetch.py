#!/usr/bin/env python3
"""GET speed: XMLGET of a 1 MB and a 10 MB body from a loopback HTTP server
(tests/tools/fetchserve.py), side by side with Python's urllib on the same
URLs.

    python3 bench/fetch.py [--libdir build] [--runs 7] [--gets 5]

For each size the REXX program and the urllib script alternate RUNS times;
each makes GETS requests in one process and reports the time of each
request alone (interpreter start excluded). The per-run medians give a
ratio XMLGET / urllib per run; the median of those ratios is quoted, with
the time per MB at each size, whose equality across sizes shows that the
body grows without quadratic cost.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
SERVER = os.path.join(REPO, "tests", "tools", "fetchserve.py")


def times(cmd, env):
    out = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, env=env, text=True)
    if out.returncode != 0:
        sys.exit("failed: %s\n%s%s" % (" ".join(cmd), out.stdout, out.stderr))
    return [float(t) for t in out.stdout.split()]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--libdir", default=os.path.join(REPO, "build"))
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--gets", type=int, default=5)
    args = ap.parse_args()

    libdir = os.path.abspath(args.libdir)
    env = dict(os.environ, REGINA_ADDON_DIR=libdir, no_proxy="*", http_proxy="", HTTP_PROXY="",
               LD_LIBRARY_PATH=libdir + (":" + os.environ["LD_LIBRARY_PATH"] if "LD_LIBRARY_PATH" in os.environ else ""))
    folder = tempfile.mkdtemp()
    info = os.path.join(folder, "info")
    server = subprocess.Popen(["/usr/bin/python3", SERVER, folder, info, "600"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for _ in range(200):
            if os.path.exists(info):
                break
            time.sleep(0.05)
        port = int(open(info).read().split()[0])
        print("%-7s %12s %12s %10s %12s %12s" % ("body", "XMLGET ms", "urllib ms", "ratio", "XMLGET ms/MB", "urllib ms/MB"))
        for size in (1000000, 10000000):
            url = "http://127.0.0.1:%d/bytes/%d" % (port, size)
            rexx = ["regina", os.path.join(HERE, "fetch.rexx"), url, str(args.gets), str(size)]
            peer = [sys.executable, os.path.join(HERE, "fetch_urllib.py"), url, str(args.gets), str(size)]
            times(rexx, env)
            times(peer, env)
            ours, theirs, ratios = [], [], []
            for _ in range(args.runs):
                a = statistics.median(times(rexx, env))
                b = statistics.median(times(peer, env))
                ours.append(a)
                theirs.append(b)
                ratios.append(a / b)
            a, b = statistics.median(ours), statistics.median(theirs)
            mb = size / 1e6
            print("%-7s %12.2f %12.2f %10s %12.2f %12.2f" % (
                "%d MB" % mb, a * 1e3, b * 1e3,
                "%.3f [%.2f-%.2f]" % (statistics.median(ratios), min(ratios), max(ratios)),
                a * 1e3 / mb, b * 1e3 / mb))
    finally:
        server.kill()
        server.wait()


if __name__ == "__main__":
    main()
