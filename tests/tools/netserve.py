#!/usr/bin/env python3
"""HTTPS, HTTP and misbehaving FTP servers on the loopback address, with
throwaway certificates, for the tests of the network client.

    netserve.py FOLDER INFOFILE [SECONDS]

Makes, with openssl, in FOLDER/certs: a CA (ca.pem), a certificate for
127.0.0.1 signed by it, one for another name signed by it, and a
self-signed one for 127.0.0.1. Binds 127.0.0.1 on free ports and writes

    HTTP HTTPS WRONGNAME SELFSIGNED SILENTFTP FLOODFTP PID

to INFOFILE (whole, under a temporary name, then renamed). Stops by itself
after SECONDS seconds (default 120), or at once on GET /stop.

HTTP and the three HTTPS servers answer the routes of fetchserve.py
(/bytes/N, /short, /empty, /untyped, /page.xml, /late/S, POST /echo) and
these:
  GET /files/NAME   the file NAME of FOLDER, typed by its extension (with
                    the charset C when the path ends in ?charset=C)
  GET /gzip         a text, gzip-encoded when the request accepts gzip
  GET /bomb/N       N zero bytes gzip-encoded, whatever the request accepts
  GET /chunked/N    N bytes of the pattern, chunked, without a length
  GET /drip         announces 1000 bytes and sends one a second (POST too)
  GET /to/URL       302 to URL (the rest of the path, as it is)
  GET /hops/N       302 to /hops/N-1, and /hops/0 is "arrived"
  GET /moved/C/URL  status C (301, 302, 303, 307, 308) to URL (POST too)
  GET /headers      the request's header lines, names in lower case, one
                    "name: value" a line, sorted, then "body:" and the
                    body (POST too)
  GET /bigheaders/N a response with N bytes of header lines, body "ok"
  GET /trickle      announces 10 MB and sends 200 bytes a second
  GET /tricklexml   the same, as an XML record that never ends
  GET /chunkedfile/NAME  the file NAME of FOLDER, chunked, without a length
  GET /coded/NAME   the file NAME of FOLDER, gzip-encoded (the request
                    accepting gzip or not)
  GET /stall/NAME   the first half of the file NAME of FOLDER, then
                    nothing for 30 seconds
Every request's method and path go to FOLDER/requests.log, one a line.
The silent FTP server accepts connections and never says a word; the
flooding one greets with 200,000 continuation lines and never ends them.
"""
import gzip
import http.server
import os
import socket
import ssl
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fetchserve  # noqa: E402

TYPES = {".xml": "application/xml", ".xsl": "application/xml", ".xsd": "application/xml",
         ".html": "text/html", ".dtd": "application/xml-dtd", ".txt": "text/plain"}
TEXT = b"a text sent compressed, and read back as it was\n" * 100


def make_certificates(folder):
    os.makedirs(folder, exist_ok=True)

    def openssl(*args):
        subprocess.run(["openssl"] + list(args), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def key_and_request(name, subject):
        openssl("req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                "-keyout", os.path.join(folder, name + ".key"), "-out", os.path.join(folder, name + ".csr"),
                "-subj", subject)

    def sign(name, alt):
        ext = os.path.join(folder, name + ".ext")
        with open(ext, "w") as f:
            f.write("basicConstraints=CA:FALSE\nsubjectAltName=%s\n" % alt)
        openssl("x509", "-req", "-in", os.path.join(folder, name + ".csr"), "-CA", os.path.join(folder, "ca.pem"),
                "-CAkey", os.path.join(folder, "ca.key"), "-CAcreateserial", "-days", "2", "-extfile", ext,
                "-out", os.path.join(folder, name + ".pem"))

    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
            "-keyout", os.path.join(folder, "ca.key"), "-out", os.path.join(folder, "ca.pem"),
            "-subj", "/CN=Zarquil test CA", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    key_and_request("host", "/CN=127.0.0.1")
    sign("host", "IP:127.0.0.1")
    key_and_request("other", "/CN=other.invalid")
    sign("other", "DNS:other.invalid")
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
            "-keyout", os.path.join(folder, "self.key"), "-out", os.path.join(folder, "self.pem"),
            "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1")


def handler_for(folder):
    log = os.path.join(folder, "requests.log")

    class Handler(fetchserve.Handler):
        protocol_version = "HTTP/1.1"

        def parse_request(self):
            ok = super().parse_request()
            if ok:
                with open(log, "a") as f:
                    f.write("%s %s\n" % (self.command, self.path))
            return ok

        def do_GET(self):
            path = self.path
            if path.startswith("/moved/"):
                code, _, location = path[len("/moved/"):].partition("/")
                return self.moved(location, int(code))
            if path.startswith("/headers"):
                return self.headers_back(b"")
            if path.startswith("/bigheaders/"):
                self.send_response(200)
                left = int(path[len("/bigheaders/"):])
                n = 0
                while left > 0:
                    self.send_header("X-Filler-%d" % n, "y" * 90)
                    left -= 100
                    n += 1
                self.send_header("Content-Length", "2")
                self.end_headers()
                return self.wfile.write(b"ok")
            if path in ("/trickle", "/tricklexml"):
                self.send_response(200)
                self.send_header("Content-Type", "text/plain" if path == "/trickle" else "application/xml")
                self.send_header("Content-Length", "10000000")
                self.end_headers()
                try:
                    if path == "/tricklexml":
                        self.wfile.write(b"<c><item>")
                    for _ in range(600):
                        self.wfile.write(b"t" * 200)
                        self.wfile.flush()
                        time.sleep(1)
                except OSError:
                    pass
                return
            if path.startswith(("/chunkedfile/", "/coded/", "/stall/")):
                route, _, rest = path[1:].partition("/")
                name = os.path.join(folder, os.path.basename(rest))
                with open(name, "rb") as f:
                    body = f.read()
                ctype = TYPES.get(os.path.splitext(name)[1], "application/octet-stream")
                if route == "coded":
                    return self.coded(gzip.compress(body), ctype)
                self.send_response(200)
                self.send_header("Content-Type", ctype)
                if route == "stall":
                    self.send_header("Content-Length", str(len(body)))
                    self.end_headers()
                    self.wfile.write(body[:len(body) // 2])
                    self.wfile.flush()
                    time.sleep(30)
                    return
                return self.chunked(body, 1000)
            if path.startswith("/files/"):
                path, _, charset = path.partition("?charset=")
                name = os.path.join(folder, os.path.basename(path[len("/files/"):]))
                if not os.path.isfile(name):
                    return self.reply(404, b"<html><body>not here</body></html>", "text/html")
                with open(name, "rb") as f:
                    body = f.read()
                ctype = TYPES.get(os.path.splitext(name)[1], "application/octet-stream")
                self.reply(200, body, ctype + ("; charset=" + charset if charset else ""))
            elif path == "/gzip":
                if "gzip" in self.headers.get("Accept-Encoding", ""):
                    self.coded(gzip.compress(TEXT), "text/plain")
                else:
                    self.reply(200, TEXT, "text/plain")
            elif path.startswith("/bomb/"):
                self.coded(gzip.compress(b"\0" * int(path[len("/bomb/"):]), 9), "application/octet-stream")
            elif path.startswith("/chunked/"):
                body = fetchserve.pattern(int(path[len("/chunked/"):]))
                self.send_response(200)
                self.send_header("Content-Type", "text/plain")
                self.chunked(body, 65536)
            elif path == "/drip":
                self.drip()
            elif path.startswith("/to/"):
                self.moved(path[len("/to/"):])
            elif path.startswith("/hops/"):
                n = int(path[len("/hops/"):])
                if n == 0:
                    self.reply(200, b"arrived", "text/plain")
                else:
                    self.moved("/hops/%d" % (n - 1))
            else:
                super().do_GET()

        def do_POST(self):
            if self.path.startswith("/moved/"):
                self.rfile.read(int(self.headers.get("Content-Length", "0")))
                code, _, location = self.path[len("/moved/"):].partition("/")
                return self.moved(location, int(code))
            if self.path.startswith("/headers"):
                return self.headers_back(self.rfile.read(int(self.headers.get("Content-Length", "0"))))
            if self.path == "/drip":
                self.rfile.read(int(self.headers.get("Content-Length", "0")))
                self.drip()
            else:
                super().do_POST()

        def drip(self):
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", "1000")
            self.end_headers()
            for _ in range(1000):
                self.wfile.write(b"x")
                self.wfile.flush()
                time.sleep(1)

        def chunked(self, body, step):
            """Ends the headers and sends `body` in chunks of `step` bytes."""
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for at in range(0, len(body), step):
                piece = body[at:at + step]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            self.wfile.write(b"0\r\n\r\n")

        def coded(self, body, ctype):
            self.send_response(200)
            self.send_header("Content-Type", ctype)
            self.send_header("Content-Encoding", "gzip")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def headers_back(self, body):
            lines = sorted("%s: %s" % (k.lower(), v) for k, v in self.headers.items())
            self.reply(200, ("\n".join(lines) + "\nbody:\n").encode() + body, "text/plain")

        def moved(self, location, code=302):
            body = b"moved"
            self.send_response(code)
            self.send_header("Location", location)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    return Handler


def serve_http(handler, certificate=None, key=None):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    if certificate:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(certificate, key)
        # The handshake happens in the request's own thread, not in accept().
        server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def serve_raw(talk):
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)

    def accept():
        while True:
            connection, _ = listener.accept()
            threading.Thread(target=talk, args=(connection,), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    return listener.getsockname()[1]


def silent(connection):
    time.sleep(600)


def flood(connection):
    try:
        line = b"220-welcome, and more welcome\r\n"
        for _ in range(200000 // 1000):
            connection.sendall(line * 1000)
        time.sleep(600)
    except OSError:
        pass


def main():
    folder, info = fetchserve.arguments()
    certs = os.path.join(folder, "certs")
    make_certificates(certs)
    handler = handler_for(folder)
    ports = [
        serve_http(handler),
        serve_http(handler, os.path.join(certs, "host.pem"), os.path.join(certs, "host.key")),
        serve_http(handler, os.path.join(certs, "other.pem"), os.path.join(certs, "other.key")),
        serve_http(handler, os.path.join(certs, "self.pem"), os.path.join(certs, "self.key")),
        serve_raw(silent),
        serve_raw(flood),
    ]
    fetchserve.announce(info, ports + [os.getpid()])
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    main()
