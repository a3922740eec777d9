#!/usr/bin/env python3
"""A scriptable HTTP(S) stand-in server for tests (Python standard library only).

Usage:
  https_stub.py --config FILE [--host 127.0.0.1] [--port 0] [--cert CHAIN.pem --key KEY.pem]
                [--log REQUESTS.jsonl]

  --host, --port  where to listen (port 0: the kernel picks a free port).
  --cert, --key   serve TLS with this certificate chain (PEM, leaf first) and key; without
                  them the server speaks plain HTTP.
  --config        JSON file with per-path behaviours; it is read again for every request, so
                  a test may rewrite it between requests (write a temporary file, then rename).
  --log           JSON Lines file; one object per request (appended, flushed at once):
                  {"method", "target" (as sent), "path" (without query), "query",
                   "version" ("HTTP/1.1"), "headers" {name: value, as sent, last one wins},
                   "header_list" [[name, value], ...], "body" (text, UTF-8 with
                   replacement), "client" [ip, port], "connection" (number of the TCP
                   connection, from 1, so reuse is visible), "tls" (protocol or null)}.

Once listening it prints exactly one line on standard output and flushes it:
  {"ready": true, "host": "127.0.0.1", "port": 43123, "tls": true}
It runs until killed (SIGTERM/SIGKILL) or until standard input reaches end of file when
started with --exit-on-stdin-eof.

Config file:
  {"paths": {"/exact/path": BEHAVIOUR, "/prefix/*": BEHAVIOUR, ...},
   "default": BEHAVIOUR}
A request's path (query removed) picks the exact entry, else the longest matching "*"
prefix entry, else "default", else 404 with body "404 page not found\n".

BEHAVIOUR is an object; the first of these keys present decides the kind:
  "sequence": [BEHAVIOUR, ...]   the n-th request for the path gets the n-th behaviour;
                         the last one repeats.
  "stall": true          read the request, then never answer (until the server stops).
  "reset": true          send the status line and headers (Content-Length from
                         "content_length", default 1000000) and "body" (default 16 bytes of
                         "x"), pause "pause_ms" (default 200) so the client reads the head,
                         then reset the connection (SO_LINGER 0 close).
  "close": true          close the connection without any answer.
  "redirect": LOCATION   answer "status" (default 302) with this Location header. With
                         "count": N the path first redirects to itself N-1 times (query
                         ?hop=1, ?hop=2, ...) and then to LOCATION, so N redirects in all.
  "generate": N          status (default 200) with a body of N zero bytes, streamed in
                         1 MiB pieces with Content-Length N (never held in memory).
  "endless": true        status (default 200) with a body of zero bytes that never ends:
                         without a length (until the connection closes), or with
                         "chunked": true in chunks of 1 MiB.
  "raw": TEXT            these bytes instead of an answer (each character of TEXT is one
                         byte, U+0000 to U+00FF), then the connection is closed. With
                         "drip_ms": one byte at a time, this long apart; with "reset_at":
                         N only the first N bytes, a pause of "pause_ms" (default 200),
                         then a reset as above.
  otherwise              a plain answer: "status" (default 200), "body" (text, default
                         empty; or "json": any JSON value, sent encoded with
                         Content-Type application/json). A 204 or 304 never carries a body.
Common optional keys: "headers" {name: value} added to the answer (e.g. Set-Cookie),
"filler_headers": N bytes of extra header lines (each "filler_line" bytes long, default
100) before them, "delay_ms" wait before answering.
"""

import argparse
import itertools
import json
import os
import socket
import socketserver
import ssl
import struct
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit, parse_qs

CHUNK = 1 << 20
STOP = threading.Event()
LOG_LOCK = threading.Lock()
CONNECTIONS = itertools.count(1)


def load_config(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def pick_behaviour(config, path):
    paths = config.get("paths", {})
    if path in paths:
        return paths[path]
    best = None
    for key, behaviour in paths.items():
        if key.endswith("*") and path.startswith(key[:-1]):
            if best is None or len(key) > len(best[0]):
                best = (key, behaviour)
    if best:
        return best[1]
    return config.get("default", {"status": 404, "body": "404 page not found\n"})


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):  # keep stderr quiet
        pass

    def handle_one(self):
        split = urlsplit(self.path)
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        self.record(split, body)
        if self.server.on_request is not None:
            self.server.on_request(self)
        config = self.server.config if self.server.config is not None else load_config(self.server.config_path)
        behaviour = pick_behaviour(config, split.path)
        if "sequence" in behaviour:
            behaviour = self.server.next_step(split.path, behaviour["sequence"])
        if behaviour.get("delay_ms"):
            time.sleep(behaviour["delay_ms"] / 1000)
        if behaviour.get("stall"):
            STOP.wait()
            self.close_connection = True
        elif behaviour.get("reset"):
            self.reset(behaviour)
        elif behaviour.get("close"):
            self.close_connection = True
        elif "redirect" in behaviour:
            self.redirect(behaviour, split)
        elif "generate" in behaviour:
            self.generate(behaviour)
        elif behaviour.get("endless"):
            self.endless(behaviour)
        elif "raw" in behaviour:
            self.raw(behaviour)
        else:
            self.plain(behaviour)

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = do_OPTIONS = handle_one

    def do_HEAD(self):
        self.handle_one()

    def record(self, split, body):
        if not self.server.log_path:
            return
        entry = {
            "method": self.command,
            "target": self.path,
            "path": split.path,
            "query": split.query,
            "version": self.request_version,
            "headers": {k: v for k, v in self.headers.items()},
            "header_list": [[k, v] for k, v in self.headers.items()],
            "body": body.decode("utf-8", "replace"),
            "client": list(self.client_address[:2]),
            "connection": self.connection_number,
            "tls": self.connection.version() if isinstance(self.connection, ssl.SSLSocket) else None,
        }
        with LOG_LOCK, open(self.server.log_path, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")
            f.flush()

    def head(self, status, headers, length, behaviour=None):
        self.send_response(status)
        self.send_filler((behaviour or {}).get("filler_headers", 0), (behaviour or {}).get("filler_line", 100))
        for name, value in headers.items():
            self.send_header(name, value)
        if length is not None:
            self.send_header("Content-Length", str(length))
        self.end_headers()

    def send_filler(self, total, line):
        """`total` bytes of header lines of `line` bytes each (the last one shorter),
        written as they are made so that no more than one line is held at a time."""
        if total <= 0:
            return
        self.flush_headers()
        number = 0
        while total > 0:
            name = b"X-Filler-%d: " % number
            size = max(min(line, total), len(name) + 3)
            self.wfile.write(name + b"a" * (size - len(name) - 2) + b"\r\n")
            total -= size
            number += 1

    def plain(self, behaviour):
        status = behaviour.get("status", 200)
        headers = dict(behaviour.get("headers", {}))
        if "json" in behaviour:
            body = json.dumps(behaviour["json"]).encode()
            headers.setdefault("Content-Type", "application/json")
        else:
            body = behaviour.get("body", "").encode()
        if status in (204, 304) or 100 <= status < 200:
            self.head(status, headers, None, behaviour)
            return
        self.head(status, headers, len(body), behaviour)
        if self.command != "HEAD":
            self.wfile.write(body)

    def redirect(self, behaviour, split):
        count = behaviour.get("count")
        location = behaviour["redirect"]
        if count:
            hop = int(parse_qs(split.query).get("hop", ["0"])[0])
            if hop + 1 < count:
                location = "%s?hop=%d" % (split.path, hop + 1)
        headers = dict(behaviour.get("headers", {}))
        headers["Location"] = location
        self.head(behaviour.get("status", 302), headers, 0)

    def generate(self, behaviour):
        total = int(behaviour["generate"])
        self.head(behaviour.get("status", 200), dict(behaviour.get("headers", {})), total, behaviour)
        if self.command == "HEAD":
            return
        zeros = bytes(CHUNK)
        view = memoryview(zeros)
        left = total
        try:
            while left > 0:
                n = min(left, CHUNK)
                self.wfile.write(view[:n])
                left -= n
        except OSError:
            self.close_connection = True

    def endless(self, behaviour):
        headers = dict(behaviour.get("headers", {}))
        chunked = behaviour.get("chunked", False)
        if chunked:
            headers["Transfer-Encoding"] = "chunked"
        self.head(behaviour.get("status", 200), headers, None, behaviour)
        self.close_connection = True
        piece = (b"%x\r\n" % CHUNK + bytes(CHUNK) + b"\r\n") if chunked else bytes(CHUNK)
        try:
            while not STOP.is_set():
                self.wfile.write(piece)
        except OSError:
            pass

    def raw(self, behaviour):
        data = behaviour["raw"].encode("latin-1")
        reset_at = behaviour.get("reset_at")
        if reset_at is not None:
            data = data[:reset_at]
        self.close_connection = True
        try:
            if behaviour.get("drip_ms") is not None:
                for i in range(len(data)):
                    self.wfile.write(data[i:i + 1])
                    time.sleep(behaviour["drip_ms"] / 1000)
            else:
                self.wfile.write(data)
        except OSError:
            return
        if reset_at is not None:
            time.sleep(behaviour.get("pause_ms", 200) / 1000)
            self.reset_connection()

    def reset(self, behaviour):
        headers = dict(behaviour.get("headers", {}))
        self.head(behaviour.get("status", 200), headers, behaviour.get("content_length", 1000000), behaviour)
        self.wfile.write(behaviour.get("body", "x" * 16).encode())
        self.wfile.flush()
        time.sleep(behaviour.get("pause_ms", 200) / 1000)
        self.reset_connection()

    def reset_connection(self):
        raw = self.connection
        raw.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        if isinstance(raw, ssl.SSLSocket):
            # Close the descriptor under the TLS layer: no close_notify, just the reset.
            os.close(raw.detach())
        else:
            raw.close()
        self.close_connection = True

    def finish(self):
        try:
            super().finish()
        except OSError:
            pass


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, address, tls_context, config_path=None, log_path=None, config=None, on_request=None,
                 garbage=None):
        """Answers as the config file at `config_path` says, or as `config` when given;
        `on_request` is called with each request's handler before it is answered. With
        `garbage` (bytes), every connection gets those bytes instead of a TLS handshake or
        an answer, and is closed."""
        self.tls_context = tls_context
        self.garbage = garbage
        self.config_path = config_path
        self.log_path = log_path
        self.config = config
        self.on_request = on_request
        self.step_counts = {}
        self.step_lock = threading.Lock()
        family = socket.AF_INET6 if ":" in address[0] else socket.AF_INET
        self.address_family = family
        super().__init__(address, Handler)

    def server_bind(self):
        # HTTPServer's own asks the resolver for the host's name, which is never used here and
        # costs a resolver time-out when the resolver is slow or away.
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]

    def next_step(self, path, steps):
        """The n-th request for `path` gets step n; the last step repeats."""
        with self.step_lock:
            count = self.step_counts.get(path, 0)
            self.step_counts[path] = count + 1
        return steps[min(count, len(steps) - 1)]

    def finish_request(self, request, client_address):
        # The TLS handshake runs here, in the connection's own thread, so a slow or failing
        # client never holds up the others.
        number = next(CONNECTIONS)
        if self.garbage is not None:
            try:
                request.sendall(self.garbage)
            except OSError:
                pass
            return
        if self.tls_context is not None:
            try:
                request = self.tls_context.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError):
                return
        handler_class = type("BoundHandler", (Handler,), {"connection_number": number})
        try:
            handler_class(request, client_address, self)
        except (ssl.SSLError, OSError):
            pass

    def handle_error(self, request, client_address):
        pass


def make_tls_context(cert, key=None):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key or cert)
    context.set_alpn_protocols(["http/1.1"])
    return context


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--config", required=True)
    parser.add_argument("--log")
    parser.add_argument("--exit-on-stdin-eof", action="store_true")
    args = parser.parse_args()

    tls_context = make_tls_context(args.cert, args.key) if args.cert else None
    server = Server((args.host, args.port), tls_context, args.config, args.log)
    port = server.server_address[1]
    print(json.dumps({"ready": True, "host": args.host, "port": port, "tls": tls_context is not None}),
          flush=True)
    if args.exit_on_stdin_eof:
        def watch_stdin():
            sys.stdin.read()
            STOP.set()
            server.shutdown()
        threading.Thread(target=watch_stdin, daemon=True).start()
    try:
        server.serve_forever(poll_interval=0.1)
    finally:
        STOP.set()


if __name__ == "__main__":
    main()
