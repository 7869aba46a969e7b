#!/usr/bin/env python3
"""A small web server for fetch.rexx: serves this folder on the loopback
address over HTTP and HTTPS, and answers every POST with what it received.

    python3 serve.py PORTFILE [SECONDS]

For HTTPS it makes a throwaway certificate authority and a certificate for
127.0.0.1 signed by it (with openssl, in a temporary folder). Binds
127.0.0.1 on two free ports, writes "HTTPPORT HTTPSPORT CAFILE" to PORTFILE
(HTTPSPORT 0 when openssl is not there), and stops after SECONDS seconds
(default 30) or on a GET of /stop.
"""
import http.server
import os
import shutil
import ssl
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
CERTS = tempfile.mkdtemp(prefix="fetch-example-")


def leave():
    shutil.rmtree(CERTS, ignore_errors=True)
    os._exit(0)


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
            leave()
        super().do_GET()

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        answer = b"received %d bytes of %s\n" % (len(body), self.headers.get("Content-Type", "?").encode())
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)


def certificates(folder):
    """The CA's certificate and the server's certificate and key, or None."""
    ca, cakey = os.path.join(folder, "ca.pem"), os.path.join(folder, "ca.key")
    cert, key = os.path.join(folder, "server.pem"), os.path.join(folder, "server.key")
    ext = os.path.join(folder, "server.ext")
    with open(ext, "w") as f:
        f.write("basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1\n")
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    steps = [
        ["req", "-x509"] + ec + ["-days", "1", "-keyout", cakey, "-out", ca, "-subj", "/CN=fetch.rexx example CA"],
        ["req", "-new"] + ec + ["-keyout", key, "-out", cert + ".csr", "-subj", "/CN=127.0.0.1"],
        ["x509", "-req", "-in", cert + ".csr", "-CA", ca, "-CAkey", cakey, "-CAcreateserial", "-days", "1",
         "-extfile", ext, "-out", cert],
    ]
    try:
        for step in steps:
            subprocess.run(["openssl"] + step, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    except (OSError, subprocess.CalledProcessError):
        return None
    return ca, cert, key


def main():
    portfile = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    stopper = threading.Timer(seconds, leave)
    stopper.daemon = True
    stopper.start()
    tls_port, ca = 0, "-"
    made = certificates(CERTS)
    if made:
        ca, cert, key = made
        secure = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        secure.socket = context.wrap_socket(secure.socket, server_side=True, do_handshake_on_connect=False)
        threading.Thread(target=secure.serve_forever, daemon=True).start()
        tls_port = secure.server_address[1]
    with open(portfile + ".tmp", "w") as f:
        f.write("%d %d %s\n" % (server.server_address[1], tls_port, ca))
    os.rename(portfile + ".tmp", portfile)
    server.serve_forever()


if __name__ == "__main__":
    main()
