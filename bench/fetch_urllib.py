"""Peer of fetch.rexx: urllib.request GET of URL ROUNDS times; prints the
seconds of each GET on one line.

    python3 bench/fetch_urllib.py URL ROUNDS EXPECTED
"""
import sys
import time
import urllib.request

url, rounds, expected = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
times = []
for _ in range(rounds):
    t0 = time.perf_counter()
    with opener.open(url) as response:
        body = response.read()
    times.append(time.perf_counter() - t0)
    if len(body) != expected:
        sys.exit("got %d bytes, expected %d" % (len(body), expected))
print(" ".join("%.6f" % t for t in times))
