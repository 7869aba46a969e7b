#!/usr/bin/env python3
"""A loopback HTTP server for the streaming reader's benchmark: GET
/catalog/N answers the items of FILE N times over in one catalog (its
length announced), made as it is sent, so a body of any size costs the
server the one file in memory.

    python3 bench/stream_serve.py FILE PORTFILE

Binds 127.0.0.1 on a free port and writes the port to PORTFILE; stops on
GET /stop.
"""
import http.server
import os
import sys
import threading

source, portfile = sys.argv[1], sys.argv[2]
with open(source, "rb") as f:
    text = f.read()
head_end = text.index(b"\n", text.index(b"\n") + 1) + 1  # the declaration and the root's start tag
tail = b"</catalog>\n"
head, items = text[:head_end], text[head_end:len(text) - len(tail)]


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        if self.path == "/stop":
            self.send_response(200)
            self.end_headers()
            threading.Thread(target=self.server.shutdown).start()
            return
        times = int(self.path.rsplit("/", 1)[1])
        self.send_response(200)
        self.send_header("Content-Type", "application/xml")
        self.send_header("Content-Length", str(len(head) + times * len(items) + len(tail)))
        self.end_headers()
        try:
            self.wfile.write(head)
            view = memoryview(items)
            for _ in range(times):
                for at in range(0, len(view), 1 << 20):
                    self.wfile.write(view[at:at + (1 << 20)])
            self.wfile.write(tail)
        except OSError:
            pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(portfile + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(portfile + ".tmp", portfile)
server.serve_forever()
