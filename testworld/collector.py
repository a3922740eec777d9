#!/usr/bin/env python3
"""Stand-in for the error-monitoring service: records every request it receives.

Usage: collector.py --log FILE [--mode accept|fail|stall] [--port N]

Listens on 127.0.0.1 on port N (default: an ephemeral port) and prints one JSON line
{"ready": true, "port": N} once it accepts connections. Each request is appended to FILE as
one JSON line {"path", "headers", "body"} (the body parsed as JSON when it is JSON) before it
is answered, and its path is printed on standard output as {"request": PATH}.
Modes: accept answers 200, fail answers 500, stall records the request and never answers.
"""
import argparse
import json
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--mode", choices=["accept", "fail", "stall"], default="accept")
    parser.add_argument("--port", type=int, default=0)
    options = parser.parse_args()
    lock = threading.Lock()
    forever = threading.Event()

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            raw = self.rfile.read(length)
            try:
                body = json.loads(raw)
            except ValueError:
                body = raw.decode("utf-8", "replace")
            record = {"path": self.path, "headers": dict(self.headers.items()), "body": body}
            with lock:
                with open(options.log, "a", encoding="utf-8") as log:
                    log.write(json.dumps(record) + "\n")
                print(json.dumps({"request": self.path}), flush=True)
            if options.mode == "stall":
                forever.wait()
                return
            status = 200 if options.mode == "accept" else 500
            answer = b"OK" if status == 200 else b"failure"
            self.send_response(status)
            self.send_header("Content-Length", str(len(answer)))
            self.end_headers()
            self.wfile.write(answer)

        def log_message(self, *args):
            pass

    server = ThreadingHTTPServer(("127.0.0.1", options.port), Handler)
    server.daemon_threads = True
    print(json.dumps({"ready": True, "port": server.server_address[1]}), flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
