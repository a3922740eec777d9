#!/usr/bin/env python3
"""The local test world's web side: HTTPS (or plain HTTP) servers on loopback addresses, each
answering per path as a scenario file says, plus optional UDP ports that swallow every packet.

Usage: world.py SCENARIO.json

Scenario:
  {"servers": [{"host": "127.0.0.1", "port": 18443,
                "cert": "/pki/site-chain.pem", "key": "/pki/site.key",   (omit both for HTTP)
                "routes": {"/path": BEHAVIOUR, ...},
                "default": BEHAVIOUR}],                                   (else 404)
   "udp_silent": [["127.0.0.1", 15353]],       (ports that swallow every query)
   "udp_servfail": [["127.0.0.1", 15353]]}     (ports that answer every query with SERVFAIL)
BEHAVIOUR:
  {"status": 200, "body": "text", "headers": {"Name": "value"}}
  {"action": "redirect", "status": 302, "location": "/other"}
  {"action": "reset", "status": 200, "length": 4096, "sent": 100}   (reset mid-body)
  {"action": "stall"}                                               (never answers)
  {"action": "big", "status": 200, "length": N}                     (N bytes of body)
  {"action": "redirects", "count": N}   (N redirects through ?hop=1..N, then 200)
  {"action": "sequence", "steps": [BEHAVIOUR, ...]}   (the n-th request gets step n; the last repeats)

A port of 0 takes a free port. Prints "listening HOST:PORT" per server (in scenario order) and
"ready" once every port is bound, then one line per request:
  request HOST:PORT METHOD PATH user-agent=USER-AGENT
Runs until killed.
"""
import json
import socket
import ssl
import struct
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

_print_lock = threading.Lock()


def log_line(text):
    with _print_lock:
        sys.stdout.write(text + "\n")
        sys.stdout.flush()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):  # the request log is ours
        pass

    def do_GET(self):
        server = self.server
        log_line("request %s:%d %s %s user-agent=%s" % (server.host, server.port, self.command, self.path,
                                                          self.headers.get("User-Agent", "")))
        path = self.path.split("?", 1)[0]
        behaviour = server.routes.get(path, server.default)
        if behaviour.get("action") == "sequence":
            with server.lock:
                count = server.counts.get(path, 0)
                server.counts[path] = count + 1
            steps = behaviour["steps"]
            behaviour = steps[min(count, len(steps) - 1)]
        action = behaviour.get("action", "respond")
        getattr(self, "_" + action)(behaviour)

    do_HEAD = do_GET
    do_POST = do_GET

    def _respond(self, b):
        body = b.get("body", "").encode()
        status = b.get("status", 200)
        self.send_response(status)
        for name, value in b.get("headers", {}).items():
            self.send_header(name, value)
        if status not in (204, 304):
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if status not in (204, 304) and self.command != "HEAD":
            self.wfile.write(body)

    def _redirect(self, b):
        self.send_response(b.get("status", 302))
        self.send_header("Location", b["location"])
        self.send_header("Content-Length", "0")
        self.end_headers()

    def _redirects(self, b):
        query = self.path.split("?", 1)[1] if "?" in self.path else ""
        hop = int(query[len("hop="):]) if query.startswith("hop=") else 0
        if hop >= b["count"]:
            self._respond({"status": 200, "body": "arrived\n"})
            return
        self._redirect({"location": "%s?hop=%d" % (self.path.split("?", 1)[0], hop + 1)})

    def _big(self, b):
        length = b["length"]
        self.send_response(b.get("status", 200))
        self.send_header("Content-Length", str(length))
        self.end_headers()
        chunk = b"x" * 65536
        while length > 0:
            n = min(length, len(chunk))
            self.wfile.write(chunk[:n])
            length -= n

    def _reset(self, b):
        self.send_response(b.get("status", 200))
        self.send_header("Content-Length", str(b.get("length", 4096)))
        self.end_headers()
        self.wfile.write(b"x" * b.get("sent", 100))
        self.wfile.flush()
        # Let the client read the head before the reset, or the kernel drops it unread.
        time.sleep(0.2)
        raw = self.connection
        if isinstance(raw, ssl.SSLSocket):
            raw = socket.socket(fileno=raw.detach())
        raw.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        raw.close()
        self.close_connection = True
        self.wfile = _Discard()

    def _stall(self, b):
        while True:
            time.sleep(3600)


class _Discard:
    closed = False

    def write(self, data):
        return len(data)

    def flush(self):
        pass


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, entry):
        self.host = entry["host"]
        self.port = entry["port"]
        self.routes = entry.get("routes", {})
        self.default = entry.get("default", {"status": 404, "body": "not found\n"})
        self.counts = {}
        self.lock = threading.Lock()
        self.tls = None
        if entry.get("cert"):
            self.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            self.tls.load_cert_chain(entry["cert"], entry["key"])
        super().__init__((self.host, self.port), Handler)
        self.port = self.server_address[1]

    def finish_request(self, request, client_address):
        if self.tls is not None:
            try:
                request = self.tls.wrap_socket(request, server_side=True)
            except (OSError, ssl.SSLError):
                return
        try:
            super().finish_request(request, client_address)
        except (OSError, ssl.SSLError):
            pass

    def handle_error(self, request, client_address):
        pass  # clients that drop connections are part of the scenarios


def servfail_answers(sock):
    """Answers every query with its question and the SERVFAIL code."""
    while True:
        query, peer = sock.recvfrom(4096)
        if len(query) < 12:
            continue
        end = 12
        while end < len(query) and query[end] != 0:
            end += query[end] + 1
        end += 5  # the root label, type and class
        flags = bytes([0x80 | (query[2] & 0x79), 0x80 | 2])
        sock.sendto(query[:2] + flags + query[4:6] + b"\0" * 6 + query[12:end], peer)


def main():
    with open(sys.argv[1]) as f:
        scenario = json.load(f)
    servers = [Server(entry) for entry in scenario.get("servers", [])]
    silent = []
    for host, port in scenario.get("udp_silent", []):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind((host, port))
        silent.append(s)
    for host, port in scenario.get("udp_servfail", []):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind((host, port))
        threading.Thread(target=servfail_answers, args=(s,), daemon=True).start()
    for server in servers:
        log_line("listening %s:%d" % (server.host, server.port))
        threading.Thread(target=server.serve_forever, daemon=True).start()
    log_line("ready")
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    main()
