#!/usr/bin/env python3
"""A time-stamping server for the trust tests: answers RFC 3161 requests over HTTP on
127.0.0.1 with `openssl ts -reply`, as a certificate authority's server would.

    timestamp_server.py CONFIG PORT_FILE LOG_FILE

CONFIG is the openssl configuration of the time-stamping authority (its key, certificate
and policy). The server takes a free port and writes its number into PORT_FILE once it
listens; each request leaves a line in LOG_FILE: the path, the request's Content-Type and
the status answered. POST / with a time-stamp query gets a reply; any other path gets
503, as a server that is down would answer; a request of another Content-Type gets 415.
It serves until it is stopped.
"""
import http.server
import os
import subprocess
import sys
import tempfile

config, port_file, log_file = sys.argv[1:4]


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, format, *args):  # the log file says what the test needs
        pass

    def answer(self, status, body=b"", content_type="text/plain"):
        with open(log_file, "a") as log:
            log.write(f"{self.command} {self.path} {self.headers.get('Content-Type')} {status}\n")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        self.answer(405)

    def do_POST(self):
        query = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if self.path != "/":
            self.answer(503)
            return
        if self.headers.get("Content-Type") != "application/timestamp-query":
            self.answer(415)
            return
        with tempfile.TemporaryDirectory() as work:
            query_file = os.path.join(work, "query.tsq")
            reply_file = os.path.join(work, "reply.tsr")
            with open(query_file, "wb") as f:
                f.write(query)
            made = subprocess.run(
                ["openssl", "ts", "-reply", "-config", config, "-queryfile", query_file,
                 "-out", reply_file],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
            if made.returncode != 0:
                self.answer(500)
                return
            with open(reply_file, "rb") as f:
                self.answer(200, f.read(), "application/timestamp-reply")


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
# Written whole, then renamed: the test never reads half a number.
with open(port_file + ".tmp", "w") as f:
    f.write(f"{server.server_address[1]}\n")
os.rename(port_file + ".tmp", port_file)
server.serve_forever()
