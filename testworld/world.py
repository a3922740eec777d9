#!/usr/bin/env python3
"""The local test world's web side: HTTPS (or plain HTTP) servers on loopback addresses, each
answering per path as a scenario file says, plus UDP ports that play a broken resolver.

Usage: world.py SCENARIO.json

Scenario:
  {"servers": [{"host": "127.0.0.1", "port": 18443,
                "cert": "/pki/site-chain.pem", "key": "/pki/site.key",   (omit both for HTTP)
                "routes": {"/path": BEHAVIOUR, ...},
                "default": BEHAVIOUR,                                     (else 404)
                "socket": "silent" | "full" | "refusing",   (optional: a port that never serves)
                "garbage": TEXT}],          (optional: these bytes, U+0000 to U+00FF, on
                                             every connection instead of TLS or HTTP)
   "udp_silent": [["127.0.0.1", 0]],         (ports that swallow every query)
   "udp_servfail": [["127.0.0.1", 0]],       (ports that answer every query with SERVFAIL)
   "udp_closed": [["127.0.0.1", 0]]}         (ports held closed: every query is refused)
BEHAVIOUR: as in https_stub.py (plain answers, stall, reset, close, redirect, generate, endless,
raw bytes).
"socket": "silent" listens and never accepts, so connections complete and then hear nothing
(a TLS handshake waits forever); "full" listens with a full accept queue (backlog 0, taken
by a connection of its own), so on Linux further SYNs go unanswered (a connect waits forever);
"refusing" holds the port bound without listening, so every connect is refused and no other
program can take the port meanwhile.

A "udp_closed" port is bound by a socket connected elsewhere, which takes no query: the kernel
answers each with port unreachable, and no other program can take the port meanwhile.

A port of 0 takes a free port. "{port:N}" in a text of a behaviour (a redirect's location, say)
stands for the port that the N-th server (from 0) took. Prints "listening HOST:PORT" per server
(in scenario order), "listening udp HOST:PORT" per UDP port (silent, then SERVFAIL, then closed
ones) and "ready" once every port is bound, then one line per request:
  request HOST:PORT METHOD TARGET user-agent=USER-AGENT
Runs until killed.
"""
import json
import re
import socket
import sys
import threading
import time

from https_stub import Server, make_tls_context

_print_lock = threading.Lock()


def log_line(text):
    with _print_lock:
        sys.stdout.write(text + "\n")
        sys.stdout.flush()


def dead_port(entry):
    """A listening socket that never accepts; with "full", its one-place queue is taken; with
    "refusing", a bound socket that does not listen."""
    sock = socket.socket(socket.AF_INET6 if ":" in entry["host"] else socket.AF_INET)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind((entry["host"], entry["port"]))
    if entry["socket"] == "refusing":
        return [sock], entry["host"], sock.getsockname()[1]
    full = entry["socket"] == "full"
    sock.listen(0 if full else 16)
    kept = [sock]
    if full:
        for _ in range(2):  # the second covers kernels that keep one more
            filler = socket.socket(sock.family)
            filler.setblocking(False)
            filler.connect_ex(sock.getsockname()[:2])
            kept.append(filler)
    return kept, entry["host"], sock.getsockname()[1]


def fill_ports(value, ports):
    """`value` with each "{port:N}" in its texts replaced by the N-th server's port."""
    if isinstance(value, str):
        return re.sub(r"\{port:(\d+)\}", lambda m: str(ports[int(m.group(1))]), value)
    if isinstance(value, list):
        return [fill_ports(v, ports) for v in value]
    if isinstance(value, dict):
        return {k: fill_ports(v, ports) for k, v in value.items()}
    return value


def start_server(entry):
    tls = make_tls_context(entry["cert"], entry["key"]) if entry.get("cert") else None
    config = {"paths": entry.get("routes", {}),
              "default": entry.get("default", {"status": 404, "body": "not found\n"})}
    garbage = entry["garbage"].encode("latin-1") if "garbage" in entry else None
    server = Server((entry["host"], entry["port"]), tls, config=config, on_request=None, garbage=garbage)
    host, port = entry["host"], server.server_address[1]
    server.on_request = lambda handler: log_line("request %s:%d %s %s user-agent=%s" % (
        host, port, handler.command, handler.path, handler.headers.get("User-Agent", "")))
    return server, host, port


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


def bind_udp(host, port):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind((host, port))
    return sock


def closed_udp(host, port):
    """Bound, and connected to a port no query comes from (the discard port), so that the
    kernel delivers it nothing."""
    sock = bind_udp(host, port)
    sock.connect((host, 9))
    return sock


def main():
    with open(sys.argv[1]) as f:
        scenario = json.load(f)
    entries = scenario.get("servers", [])
    servers = [dead_port(e) if e.get("socket") else start_server(e) for e in entries]
    ports = [port for _, _, port in servers]
    for server, _, _ in servers:
        if not isinstance(server, list):
            server.config = fill_ports(server.config, ports)
    silent = [bind_udp(host, port) for host, port in scenario.get("udp_silent", [])]
    servfail = [bind_udp(host, port) for host, port in scenario.get("udp_servfail", [])]
    closed = [closed_udp(host, port) for host, port in scenario.get("udp_closed", [])]
    for sock in servfail:
        threading.Thread(target=servfail_answers, args=(sock,), daemon=True).start()
    for server, host, port in servers:
        log_line("listening %s:%d" % (host, port))
        if not isinstance(server, list):
            threading.Thread(target=server.serve_forever, daemon=True).start()
    for sock in silent + servfail + closed:
        log_line("listening udp %s:%d" % sock.getsockname()[:2])
    log_line("ready")
    while True:  # the silent and dead sockets stay open until the world is killed
        time.sleep(3600)


if __name__ == "__main__":
    main()
