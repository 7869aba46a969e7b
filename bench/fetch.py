#!/usr/bin/env python3
"""GET speed: XMLGET of a 1 MB and a 10 MB body from a loopback HTTP server
(tests/tools/fetchserve.py), side by side with Python's urllib on the same
URLs, and with libxml2's HTTP client alone (fetch_libxml2.c, compiled here),
the floor under XMLGET.

    python3 bench/fetch.py [--libdir build] [--runs 7] [--gets 5]

For each size the three alternate RUNS times; each makes GETS requests in
one process and reports the time of each request alone (interpreter start
excluded). The per-run medians give ratios per run; the median of those
ratios is quoted, with XMLGET's time per MB at each size, whose equality
across sizes shows that the body grows without quadratic cost.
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
    floor = os.path.join(folder, "fetch_libxml2")
    flags = subprocess.check_output(["pkg-config", "--cflags", "--libs", "libxml-2.0"], text=True).split()
    subprocess.check_call(["cc", "-O2", "-o", floor, os.path.join(HERE, "fetch_libxml2.c")] + flags)
    info = os.path.join(folder, "info")
    server = subprocess.Popen(["/usr/bin/python3", SERVER, folder, info, "600"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for _ in range(200):
            if os.path.exists(info):
                break
            time.sleep(0.05)
        port = int(open(info).read().split()[0])
        print("%-7s %10s %10s %10s %22s %22s %12s" % ("body", "XMLGET ms", "urllib ms", "libxml2 ms",
                                                      "XMLGET/urllib", "XMLGET/libxml2", "XMLGET ms/MB"))
        for size in (1000000, 10000000):
            url = "http://127.0.0.1:%d/bytes/%d" % (port, size)
            commands = {
                "rexx": ["regina", os.path.join(HERE, "fetch.rexx"), url, str(args.gets), str(size)],
                "urllib": [sys.executable, os.path.join(HERE, "fetch_urllib.py"), url, str(args.gets), str(size)],
                "libxml2": [floor, url, str(args.gets), str(size)],
            }
            for cmd in commands.values():
                times(cmd, env)
            medians = {name: [] for name in commands}
            for _ in range(args.runs):
                for name, cmd in commands.items():
                    medians[name].append(statistics.median(times(cmd, env)))
            def ratio(peer):
                r = [a / b for a, b in zip(medians["rexx"], medians[peer])]
                return "%.3f [%.2f-%.2f]" % (statistics.median(r), min(r), max(r))
            a = statistics.median(medians["rexx"])
            mb = size / 1e6
            print("%-7s %10.2f %10.2f %10.2f %22s %22s %12.2f" % (
                "%d MB" % mb, a * 1e3, statistics.median(medians["urllib"]) * 1e3,
                statistics.median(medians["libxml2"]) * 1e3, ratio("urllib"), ratio("libxml2"), a * 1e3 / mb))
    finally:
        server.kill()
        server.wait()


if __name__ == "__main__":
    main()
