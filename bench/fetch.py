#!/usr/bin/env python3
"""GET speed: XMLGET of a 1 MB and a 10 MB body from loopback HTTP and HTTPS
servers (tests/tools/netserve.py, with its throwaway certificates), side by
side with Python's urllib and the curl command on the same URLs, and, for
plain HTTP, with libxml2's HTTP client alone (fetch_libxml2.c, compiled
here), the client XMLGET used before libcurl.

    python3 bench/fetch.py [--libdir build] [--runs 7] [--gets 5]

For each row the peers alternate RUNS times; each makes GETS requests and
reports the time of each request alone: in one process for XMLGET, urllib
and libxml2 (interpreter start excluded), one process per request for curl,
whose own time_total is taken (process start excluded). Every request opens
its own connection (and, over TLS, makes its own handshake against the
certificate bundle the environment names). The per-run medians give ratios
per run; the median of those ratios is quoted, with XMLGET's time per MB.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

from benchlib import HERE, PYTHON, REPO, arguments, library_env

SERVER = os.path.join(REPO, "tests", "tools", "netserve.py")


def times(cmd, env):
    out = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, env=env, text=True)
    if out.returncode != 0:
        sys.exit("failed: %s\n%s%s" % (" ".join(cmd), out.stdout, out.stderr))
    return [float(t) for t in out.stdout.split()]


def curl_times(url, gets, expected, env):
    result = []
    for _ in range(gets):
        out = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{time_total} %{size_download}", url],
                             stdin=subprocess.DEVNULL, capture_output=True, env=env, text=True)
        seconds, size = out.stdout.split()
        if out.returncode != 0 or int(size) != expected:
            sys.exit("curl failed on %s: %s %s" % (url, out.stdout, out.stderr))
        result.append(float(seconds))
    return result


def main():
    ap = arguments(7)
    ap.add_argument("--gets", type=int, default=5)
    args = ap.parse_args()

    folder = tempfile.mkdtemp()
    ca = os.path.join(folder, "certs", "ca.pem")
    env = library_env(args.libdir, no_proxy="*", http_proxy="", HTTP_PROXY="", https_proxy="", HTTPS_PROXY="",
                      SSL_CERT_FILE=ca, CURL_CA_BUNDLE=ca, ZARQUIL_FETCH_LIMITS="")
    floor = os.path.join(folder, "fetch_libxml2")
    flags = subprocess.check_output(["pkg-config", "--cflags", "--libs", "libxml-2.0"], text=True).split()
    subprocess.check_call(["cc", "-O2", "-o", floor, os.path.join(HERE, "fetch_libxml2.c")] + flags)
    info = os.path.join(folder, "info")
    server = subprocess.Popen([PYTHON, SERVER, folder, info, "900"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for _ in range(300):
            if os.path.exists(info):
                break
            time.sleep(0.05)
        ports = open(info).read().split()
        print("%-6s %-6s %10s %10s %10s %10s %20s %20s %20s %12s" % (
            "scheme", "body", "XMLGET ms", "urllib ms", "curl ms", "libxml2 ms", "XMLGET/urllib", "XMLGET/curl",
            "XMLGET/libxml2", "XMLGET ms/MB"))
        for scheme, port in (("http", ports[0]), ("https", ports[1])):
            for size in (1000000, 10000000):
                url = "%s://127.0.0.1:%s/bytes/%d" % (scheme, port, size)
                commands = {
                    "rexx": lambda: times(["regina", os.path.join(HERE, "fetch.rexx"), url, str(args.gets),
                                           str(size)], env),
                    "urllib": lambda: times([sys.executable, os.path.join(HERE, "fetch_urllib.py"), url,
                                             str(args.gets), str(size)], env),
                    "curl": lambda: curl_times(url, args.gets, size, env),
                }
                if scheme == "http":
                    commands["libxml2"] = lambda: times([floor, url, str(args.gets), str(size)], env)
                for measure in commands.values():
                    measure()
                medians = {name: [] for name in commands}
                for _ in range(args.runs):
                    for name, measure in commands.items():
                        medians[name].append(statistics.median(measure()))

                def ratio(peer):
                    if peer not in medians:
                        return "-"
                    r = [a / b for a, b in zip(medians["rexx"], medians[peer])]
                    return "%.3f [%.2f-%.2f]" % (statistics.median(r), min(r), max(r))

                def ms(peer):
                    return "%.2f" % (statistics.median(medians[peer]) * 1e3) if peer in medians else "-"

                mb = size / 1e6
                print("%-6s %-6s %10s %10s %10s %10s %20s %20s %20s %12.2f" % (
                    scheme, "%d MB" % mb, ms("rexx"), ms("urllib"), ms("curl"), ms("libxml2"), ratio("urllib"),
                    ratio("curl"), ratio("libxml2"), statistics.median(medians["rexx"]) * 1e3 / mb))
    finally:
        server.kill()
        server.wait()


if __name__ == "__main__":
    main()
