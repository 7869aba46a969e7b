#!/usr/bin/env python3
"""GET speed: XMLGET of a 1 MB and a 10 MB body from loopback HTTP and HTTPS
servers (tests/tools/netserve.py, with its throwaway certificates), and of
a 50 MB one over HTTP, side by side with Python's urllib and the curl
command on the same URLs, and, for plain HTTP, with libxml2's HTTP client
alone (fetch_libxml2.c, compiled here), the client XMLGET used before
libcurl. For the 50 MB body, also the peak resident memory of one GET in a
process of its own (XMLGET and urllib), and the time the interpreter takes
to hand a 50 MB result to the program at all: bigresult.rexx calls an
external function of its own (bigresult.c, compiled here) that returns 50 MB
made as they are returned, the floor of any function returning that much.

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

from benchlib import HERE, PYTHON, REPO, arguments, library_env, wait_for

SERVER = os.path.join(REPO, "tests", "tools", "netserve.py")


def times(cmd, env):
    out = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, env=env, text=True)
    if out.returncode != 0:
        sys.exit("failed: %s\n%s%s" % (" ".join(cmd), out.stdout, out.stderr))
    return [float(t) for t in out.stdout.split()]


def peak_mb(cmd, env):
    """Peak resident MB of one run of `cmd` (GNU time's)."""
    with tempfile.NamedTemporaryFile("r") as peak:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak.name] + cmd, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env, check=True)
        return int(peak.read().split()[-1]) / 1024.0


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
    subprocess.check_call(["cc", "-O2", "-shared", "-fPIC", "-o", os.path.join(folder, "libbigresult.so"),
                           os.path.join(HERE, "bigresult.c"), "-lregina"])
    bigenv = dict(env, REGINA_ADDON_DIR=folder, LD_LIBRARY_PATH=folder)
    info = os.path.join(folder, "info")
    server = subprocess.Popen([PYTHON, SERVER, folder, info, "900"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for(info)
        ports = open(info).read().split()
        peaks = []
        print("%-6s %-6s %10s %10s %10s %10s %20s %20s %20s %12s" % (
            "scheme", "body", "XMLGET ms", "urllib ms", "curl ms", "libxml2 ms", "XMLGET/urllib", "XMLGET/curl",
            "XMLGET/libxml2", "XMLGET ms/MB"))
        for scheme, port in (("http", ports[0]), ("https", ports[1])):
            for size in (1000000, 10000000, 50000000):
                if scheme == "https" and size > 10000000:
                    continue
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
                if size == 50000000:
                    peaks.append((url, size))
        for url, size in peaks:
            ours = statistics.median(peak_mb(["regina", os.path.join(HERE, "fetch.rexx"), url, "1", str(size)], env)
                                     for _ in range(3))
            theirs = statistics.median(peak_mb([sys.executable, os.path.join(HERE, "fetch_urllib.py"), url, "1",
                                                str(size)], env) for _ in range(3))
            floor = statistics.median(times(["regina", os.path.join(HERE, "bigresult.rexx"), str(size)], bigenv)[0]
                                      for _ in range(max(3, args.runs)))
            print("peak %d MB body: XMLGET %.1f MB (%.2f times the body), urllib %.1f MB; a %d MB result handed"
                  " to REXX %.2f ms" % (size / 1e6, ours, ours * 1048576 / size, theirs, size / 1e6, floor * 1e3))
    finally:
        server.kill()
        server.wait()


if __name__ == "__main__":
    main()
