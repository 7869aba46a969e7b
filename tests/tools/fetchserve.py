#!/usr/bin/env python3
"""HTTP and FTP servers on the loopback address for the fetch tests.

    fetchserve.py FOLDER INFOFILE [SECONDS]

Binds 127.0.0.1 on free ports: an HTTP server with the routes below and an
anonymous, read-only FTP server of FOLDER. Also finds a port that nothing
listens on. Writes "HTTPPORT FTPPORT DEADPORT PID" to INFOFILE (whole,
under a temporary name, then renamed) and stops by itself after SECONDS
seconds (default 120), or at once on GET /stop.

HTTP routes:
  GET  /bytes/N   N bytes (a repeating pattern), type text/plain; charset=utf-8
  GET  /short     announces 1,000,000 bytes, sends 1,000, then closes
  GET  /empty     an empty body, type text/plain
  GET  /untyped   a body without a Content-Type header
  GET  /page.xml  a small XML document, type application/xml
  GET  /late/S    the XML document "<late/>", after S seconds
  GET  other      404 with an HTML error page
  POST /echo      reports what it received, one "key: value" line each:
                  method, type, length, x-extra, then "body:" and the body
  POST /hangup    closes its sending side at once, then drops the connection
                  with the request body unread
"""
import http.server
import logging
import os
import socket
import sys
import threading
import time

PATTERN = b"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ\n"


_bodies = {}


def pattern(n):
    # Made once per size: the benchmarks time the clients, not this.
    if n not in _bodies:
        whole, rest = divmod(n, len(PATTERN))
        _bodies[n] = PATTERN * whole + PATTERN[:rest]
    return _bodies[n]


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def reply(self, code, body, ctype):
        self.send_response(code)
        if ctype is not None:
            self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = self.path
        if path.startswith("/bytes/"):
            self.reply(200, pattern(int(path[len("/bytes/"):])), "text/plain; charset=utf-8")
        elif path == "/short":
            # Announces a million bytes, sends a thousand and hangs up.
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", "1000000")
            self.end_headers()
            self.wfile.write(pattern(1000))
            self.close_connection = True
        elif path == "/empty":
            self.reply(200, b"", "text/plain")
        elif path == "/untyped":
            self.reply(200, b"no type here", None)
        elif path == "/page.xml":
            self.reply(200, b'<?xml version="1.0"?>\n<page><title>over HTTP</title></page>\n', "application/xml")
        elif path.startswith("/late/"):
            time.sleep(float(path[len("/late/"):]))
            self.reply(200, b"<late/>", "application/xml")
        elif path == "/stop":
            self.reply(200, b"stopping", "text/plain")
            self.wfile.flush()
            os._exit(0)
        else:
            self.reply(404, b"<html><body><h1>404</h1><p>not here</p></body></html>", "text/html")

    def do_POST(self):
        if self.path == "/hangup":
            self.connection.shutdown(socket.SHUT_WR)
            time.sleep(0.2)
            self.connection.close()
            self.close_connection = True
            return
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length else b""
        lines = [
            "method: POST",
            "type: %s" % self.headers.get("Content-Type", "(none)"),
            "length: %d" % len(body),
            "x-extra: %s" % self.headers.get("X-Extra", "(none)"),
            "body:",
        ]
        self.reply(200, ("\n".join(lines) + "\n").encode() + body, "text/plain; charset=echo")

    def finish(self):
        try:
            super().finish()
        except OSError:
            pass


def dead_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def arguments():
    """FOLDER and INFOFILE from the command line; the process ends by itself
    after SECONDS (default 120)."""
    folder, info = sys.argv[1], sys.argv[2]
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 120.0
    timer = threading.Timer(seconds, lambda: os._exit(0))
    timer.daemon = True
    timer.start()
    return folder, info


def announce(info, numbers):
    """Writes the numbers on one line to INFOFILE, whole or not at all."""
    tmp = info + ".tmp"
    with open(tmp, "w") as f:
        f.write(" ".join("%d" % n for n in numbers) + "\n")
    os.rename(tmp, info)


def main():
    folder, info = arguments()

    http_server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    http_server.daemon_threads = True
    threading.Thread(target=http_server.serve_forever, daemon=True).start()

    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer

    quiet = logging.getLogger("pyftpdlib")  # a logger with a handler is left as it is
    quiet.addHandler(logging.NullHandler())
    quiet.propagate = False
    authorizer = DummyAuthorizer()
    authorizer.add_anonymous(folder)
    FTPHandler.authorizer = authorizer
    ftp_server = FTPServer(("127.0.0.1", 0), FTPHandler)

    announce(info, (http_server.server_address[1], ftp_server.address[1], dead_port(), os.getpid()))
    ftp_server.serve_forever(timeout=0.5, handle_exit=False)


if __name__ == "__main__":
    main()
