#!/usr/bin/env python3
"""A small HTTP server for fetch.rexx: serves this folder on the loopback
address and answers every POST with what it received.

    python3 serve.py PORTFILE [SECONDS]

Binds 127.0.0.1 on a free port, writes the port number to PORTFILE, and
stops after SECONDS seconds (default 30) or on a GET of /stop.
"""
import http.server
import os
import sys
import threading

HERE = os.path.dirname(os.path.abspath(__file__))


class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=HERE, **kwargs)

    def log_message(self, *args):
        pass

    def do_GET(self):
        if self.path == "/stop":
            self.send_response(200)
            self.send_header("Content-Length", "0")
            self.end_headers()
            self.wfile.flush()
            os._exit(0)
        super().do_GET()

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        answer = b"received %d bytes of %s\n" % (len(body), self.headers.get("Content-Type", "?").encode())
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)


def main():
    portfile = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    stopper = threading.Timer(seconds, lambda: os._exit(0))
    stopper.daemon = True
    stopper.start()
    with open(portfile + ".tmp", "w") as f:
        f.write("%d\n" % server.server_address[1])
    os.rename(portfile + ".tmp", portfile)
    server.serve_forever()


if __name__ == "__main__":
    main()
