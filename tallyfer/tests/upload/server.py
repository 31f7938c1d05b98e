"""A loopback upload server for tallyfer's tests and benchmark.

    python3 server.py STORE_DIR

Makes a self-signed certificate for 127.0.0.1 and localhost in STORE_DIR, listens on
two loopback ports (HTTPS and plain HTTP) and prints "<https port> <http port>
<certificate file>" on one line. It ends when its standard input closes or on
SIGTERM. Every request is logged as one JSON line to STORE_DIR/requests.log.

How a PUT is answered depends on its path:
  /store/NAME        the body is saved as STORE_DIR/NAME; 201 Created
  /discard           the body is read and dropped; 200 OK
  /status/CODE       answered CODE at once with an error message (an S3-style XML
                     error for 403), before any body is taken
  /reset-after/N     N bytes of the body are read, then the connection is reset
  /slow              the body is read at about 256 KB/s
  /stall             nothing is read after the headers
A body sent without a length is refused with 411, as pre-signed links refuse it.
"""

import json
import os
import signal
import socket
import ssl
import struct
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

STORE = sys.argv[1]
LOG_LOCK = threading.Lock()


def make_certificate():
    cert = os.path.join(STORE, "server.pem")
    key = os.path.join(STORE, "server.key")
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-days", "2", "-subj", "/CN=tallyfer test server",
         "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
         "-keyout", key, "-out", cert],
        check=True, capture_output=True, timeout=60)
    return cert, key


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def log_request_line(self, received, status):
        entry = {"method": self.command, "path": self.path, "status": status,
                 "received": received, "headers": {k.lower(): v for k, v in self.headers.items()}}
        with LOG_LOCK, open(os.path.join(STORE, "requests.log"), "a") as log:
            log.write(json.dumps(entry) + "\n")

    def answer(self, status, body=b"", content_type="text/plain; charset=utf-8", close=False):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        if close:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()

    def refuse_early(self):
        """Answers /status/CODE without taking the body."""
        code = int(self.path.split("/")[2])
        if code == 403:
            body = (b'<?xml version="1.0" encoding="UTF-8"?>\n<Error><Code>AccessDenied</Code>'
                    b"<Message>Request has expired &amp; was refused</Message></Error>")
            self.answer(code, body, "application/xml", close=True)
        else:
            self.answer(code, b"The support store is unavailable\n", close=True)
        self.log_request_line(0, code)

    def handle_expect_100(self):
        if self.command == "PUT" and self.path.startswith("/status/"):
            self.refuse_early()
            return False
        return super().handle_expect_100()

    def reset(self, received):
        self.log_request_line(received, "reset")
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.close_connection = True
        # Closed without a TLS goodbye: with the linger set, the peer gets a reset.
        self.connection.close()

    def do_PUT(self):
        if self.path.startswith("/status/"):
            self.refuse_early()
            return
        length = self.headers.get("Content-Length")
        if length is None:
            self.answer(411, b"A Content-Length is required\n", close=True)
            self.log_request_line(0, 411)
            return
        length = int(length)
        if self.path == "/stall":
            time.sleep(3600)
            return
        limit = None
        if self.path.startswith("/reset-after/"):
            limit = int(self.path.split("/")[2])
        out = None
        if self.path.startswith("/store/"):
            name = os.path.basename(self.path[len("/store/"):])
            out = open(os.path.join(STORE, name + ".part"), "wb")
        received = 0
        chunk = 1 << 20
        if self.path == "/slow":
            chunk = 16 << 10
        try:
            while received < length:
                want = min(chunk, length - received)
                if limit is not None:
                    want = min(want, limit - received)
                    if want <= 0:
                        self.reset(received)
                        return
                data = self.rfile.read(want)
                if not data:
                    break
                received += len(data)
                if out:
                    out.write(data)
                if self.path == "/slow":
                    time.sleep(1 / 16)
        finally:
            if out:
                out.close()
        if received < length:
            self.log_request_line(received, "short")
            self.close_connection = True
            return
        if out:
            os.replace(out.name, out.name[:-len(".part")])
            self.answer(201, b"stored\n")
            self.log_request_line(received, 201)
        else:
            self.answer(200, b"")
            self.log_request_line(received, 200)


class Server(ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 64

    def handle_error(self, request, client_address):
        # Clients that give up part-way (the cancel and reset cases) are expected.
        pass


def main():
    cert, key = make_certificate()
    secure = Server(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    # The handshake happens on the request's own thread, so a client that fails it
    # holds up nobody else.
    secure.socket = context.wrap_socket(secure.socket, server_side=True,
                                        do_handshake_on_connect=False)
    plain = Server(("127.0.0.1", 0), Handler)
    for server in (secure, plain):
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print(secure.server_address[1], plain.server_address[1], cert, flush=True)
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    # Ends with its parent: the standard input closes when the test process goes.
    sys.stdin.read()
    os._exit(0)


if __name__ == "__main__":
    main()
