#!/usr/bin/env python3
"""Serve the files of one folder over HTTP on the loopback address, for
tests that load documents by URL.

    httpserve.py FOLDER INFOFILE [MAXREQUESTS] [SECONDS]

Binds 127.0.0.1 on a free port, then writes "PORT PID" to INFOFILE (written
whole under a temporary name and renamed, so a reader never sees half of
it). Stops by itself after MAXREQUESTS requests (default 20) or SECONDS
seconds (default 60), whichever comes first.
"""
import functools
import http.server
import os
import sys
import threading


def main():
    folder, info = sys.argv[1], sys.argv[2]
    max_requests = int(sys.argv[3]) if len(sys.argv) > 3 else 20
    seconds = float(sys.argv[4]) if len(sys.argv) > 4 else 60.0

    class Quiet(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass

    handler = functools.partial(Quiet, directory=folder)
    server = http.server.HTTPServer(("127.0.0.1", 0), handler)
    timer = threading.Timer(seconds, lambda: os._exit(0))
    timer.daemon = True
    timer.start()
    tmp = info + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d %d\n" % (server.server_address[1], os.getpid()))
    os.rename(tmp, info)
    served = 0
    while served < max_requests:
        server.handle_request()
        served += 1
    server.server_close()


if __name__ == "__main__":
    main()
