#!/usr/bin/env python3
"""Runs the test-world build of CorvantaSupport in this terminal against the local test world:
a run where everything passes, one where two service URLs fail, and a slow one where the
status line below the transcript shows what the tool is waiting for.

With --world, starts the test world of one of those runs alone instead, with a proxy and a
collector of error reports beside it, prints how to run the test-world build against it, and
keeps it up until Ctrl-C: to try a proxy setting or a firewall rule by hand.

Usage: demo.py SOURCE_DIR BUILD_DIR [--world [passing|failing|slow]]
"""
import fcntl
import json
import os
import shlex
import signal
import socket
import subprocess
import sys
import tempfile
import threading
from urllib.parse import urlsplit

DNSMASQ = "/usr/sbin/dnsmasq"
# Whatever holds the test world's fixed ports takes this lock first, so that two demos take turns
# (the test suites run worlds of their own on free ports).
PORTS_LOCK = "/tmp/corvanta-testworld.lock"
USAGE = "usage: scripts/demo [--world [passing|failing|slow]]"


def load_settings(source_dir):
    with open(os.path.join(source_dir, "settings", "testworld.json")) as f:
        return json.load(f)


def tls_server(url, pki, routes, chain="site"):
    parts = urlsplit(url)
    return {"host": parts.hostname, "port": parts.port or 443,
            "cert": os.path.join(pki, chain + "-chain.pem"), "key": os.path.join(pki, chain + ".key"),
            "routes": routes, "default": {"status": 200, "body": "ok\n"}}


# Service URL number -> behaviour, where a run changes the default answer (200).
FAILING = {5: {"status": 404, "body": "missing\n"}, 12: {"status": 404, "body": "missing\n"}}
SLOW = {
    # Answers after 5 s: the status line counts the attempt's seconds against its limit.
    7: {"delay_ms": 5000, "status": 200, "body": "ok\n"},
    # 503 first, then 200: the status line counts down the wait before the second attempt.
    9: {"sequence": [{"status": 503, "body": "busy\n"}, {"status": 200, "body": "ok\n"}]},
}

# A traceroute stand-in that takes its time: one hop a second. The status line shows the
# latest hop it printed; the transcript shows them all once it has finished.
SLOW_TRACEROUTE = """#!/bin/sh
echo "traceroute to $1 ($1), 30 hops max, 60 byte packets" >&2
for hop in 1 2 3 4 5 6; do
  sleep 1
  echo " $hop  hop-$hop.example.test (10.0.$hop.1)  $hop.204 ms  $hop.198 ms  $hop.211 ms"
done
"""


def scenario(settings, pki, services):
    fingerprints = [{"domain": settings["dns_probe_name"], "fp": "see the build's pinned key"}]
    servers = [
        tls_server(settings["certificate_test_url"], pki, {}),
        tls_server(settings["fingerprints_url"], pki,
                   {urlsplit(settings["fingerprints_url"]).path: {"status": 200, "body": json.dumps(fingerprints)}}),
    ]
    for n, url in enumerate(settings["connectivity_urls"], start=1):
        path = urlsplit(url).path
        servers.append(tls_server(url, pki, {path: services.get(n, {"status": 200, "body": "ok\n"})}))
    return {"servers": servers}


def start(argv, ready, log=None, **kwargs):
    """Starts `argv` and waits for a line holding `ready`. Its later output goes to the file
    `log`, or nowhere; either way it is read, so that a long-lived stand-in never blocks on a
    full pipe."""
    process = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kwargs)
    for line in process.stdout:
        if ready in line:
            threading.Thread(target=drain, args=(process.stdout, log), daemon=True).start()
            return process
    raise SystemExit("could not start: " + " ".join(argv))


def drain(stream, log):
    sink = open(log, "a") if log else None
    try:
        for line in stream:
            if sink:
                sink.write(line)
                sink.flush()
    finally:
        if sink:
            sink.close()


def take_ports_turn():
    """The machine's turn on the test world's fixed ports, held until the demo exits: another
    demo waits for it."""
    fd = os.open(PORTS_LOCK, os.O_RDONLY | os.O_CREAT | os.O_NOFOLLOW | os.O_CLOEXEC, 0o666)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        print("(waiting for another demo to release the test world's ports)", flush=True)
        fcntl.flock(fd, fcntl.LOCK_EX)
    return fd


def stop(process):
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(timeout=5)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def start_dns(settings):
    """dnsmasq on the resolver port of the settings, answering the DNS probe name."""
    resolver_port = settings["public_resolver"].split(":")[1]
    return start([DNSMASQ, "--keep-in-foreground", "--no-resolv", "--no-hosts", "--conf-file=/dev/null",
                  "--pid-file=", "--port=" + resolver_port, "--listen-address=127.0.0.1", "--bind-interfaces",
                  "--log-facility=-", "--user=root", "--address=/%s/127.0.0.1" % settings["dns_probe_name"]],
                 "started, version")


def tool_environment(path_first=None):
    """The test-world tool's environment: Debian's traceroute on PATH (after `path_first`). Its
    error reports go where the test-world settings send them, a loopback port."""
    path = "/usr/sbin:/usr/bin:/sbin:/bin"
    return dict(os.environ, PATH=(path_first + ":" + path) if path_first else path)


def slow_traceroute_dir(work):
    bin_dir = os.path.join(work, "slow-bin")
    os.makedirs(bin_dir)
    script = os.path.join(bin_dir, "traceroute")
    with open(script, "w") as f:
        f.write(SLOW_TRACEROUTE)
    os.chmod(script, 0o755)
    return bin_dir


SCENARIOS = {"passing": {}, "failing": FAILING, "slow": SLOW}


def write_scenario(work, settings, pki, services):
    config = os.path.join(work, "world.json")
    with open(config, "w") as f:
        json.dump(scenario(settings, pki, services), f)
    return config


def free_port():
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


def start_proxy(source_dir, work):
    """tinyproxy on a free loopback port, logging each request, with the tests' upstream
    behind it (testworld/tunnel.py), which reaches the test names of the world's addresses."""
    log = os.path.join(work, "proxy.log")
    tunnel_port = free_port()
    tunnel = start([sys.executable, os.path.join(source_dir, "testworld", "tunnel.py"), "--port", str(tunnel_port)],
                   '"ready"', log)
    port = free_port()
    config = os.path.join(work, "tinyproxy.conf")
    with open(config, "w") as f:
        f.write("Port %d\nListen 127.0.0.1\nTimeout 30\nLogLevel Info\nMaxClients 50\nUpstream http 127.0.0.1:%d\n"
                % (port, tunnel_port))
    return [tunnel, start(["tinyproxy", "-d", "-c", config], "Starting main loop", log)], port


def proxied_name(url):
    """`url` with its loopback address named as the demo's proxy knows it: 127.0.0.2 is
    127-0-0-2.proxied.test, a name that is no loopback one and that no resolver knows."""
    parts = urlsplit(url)
    return url.replace("://" + parts.hostname, "://" + parts.hostname.replace(".", "-") + ".proxied.test", 1)


def write_proxied_targets(settings, work):
    """A targets file for the test-world build that names the CDN and the services so: the
    tool reaches loopback addresses directly, whatever proxy the environment names."""
    path = os.path.join(work, "proxied-targets.json")
    with open(path, "w") as f:
        json.dump({"fingerprints_url": proxied_name(settings["fingerprints_url"]),
                   "connectivity_urls": [proxied_name(url) for url in settings["connectivity_urls"]]}, f)
    return path


def start_collector(source_dir, settings, work):
    """The collector of error reports on the port the test-world build sends them to."""
    port = urlsplit(settings["notify_endpoint"]).port
    reports = os.path.join(work, "reports.jsonl")
    return start([sys.executable, os.path.join(source_dir, "testworld", "collector.py"), "--log", reports,
                  "--port", str(port)], '"ready"'), reports


def print_world(settings, name, tool, env, work, proxy_port, reports):
    urls = settings["connectivity_urls"]
    command = "PATH=%s %s diagnose -o %s" % (shlex.quote(env["PATH"]), shlex.quote(tool),
                                             shlex.quote(os.path.join(work, "diagnose.log")))
    proxied = "CORVANTA_TESTWORLD_TARGETS=%s %s" % (shlex.quote(write_proxied_targets(settings, work)), command)
    proxy = "http://127.0.0.1:%d" % proxy_port
    print("""
The test world is up (%s run). It stays up until Ctrl-C.

  resolver        %s (answers %s)
  web site        %s
  fingerprints    %s
  service URLs    %s ... %s
  proxy           %s (tinyproxy; requests in %s)
  error reports   %s (recorded in %s)

In another terminal, the test-world build against it:

  %s

through the proxy, with the CDN and the services named by names that only this proxy
resolves (127-0-0-2.proxied.test for 127.0.0.2), since the tool reaches loopback addresses
directly, whatever proxy the environment names:

  https_proxy=%s %s

or with the causes of failures as JSON lines:

  CORVANTA_LOG_LEVEL=debug %s 2> causes.jsonl

A firewall rule against one address shows as that service failing, for example
  sudo iptables -I OUTPUT -o lo -d %s -p tcp -j REJECT   (undo: -D instead of -I)
""" % (name, settings["public_resolver"], settings["dns_probe_name"], settings["certificate_test_url"],
       settings["fingerprints_url"], urls[0], urls[-1], proxy, os.path.join(work, "proxy.log"),
       settings["notify_endpoint"], reports, command, proxy, proxied, command,
       urlsplit(urls[3]).hostname), flush=True)


def serve_world(source_dir, build_dir, name):
    """The test world of one scenario alone, until interrupted."""
    settings = load_settings(source_dir)
    pki = os.path.join(build_dir, "testworld", "pki")
    tool = os.path.join(build_dir, "CorvantaSupport-testworld")
    take_ports_turn()
    started = []
    try:
        with tempfile.TemporaryDirectory(prefix="corvanta-world-") as work:
            env = tool_environment(slow_traceroute_dir(work) if name == "slow" else None)
            config = write_scenario(work, settings, pki, SCENARIOS[name])
            started.append(start_dns(settings))
            started.append(start([sys.executable, os.path.join(source_dir, "testworld", "world.py"), config],
                                 "ready", os.path.join(work, "world.log")))
            proxy, proxy_port = start_proxy(source_dir, work)
            started.extend(proxy)
            collector, reports = start_collector(source_dir, settings, work)
            started.append(collector)
            print_world(settings, name, tool, env, work, proxy_port, reports)
            signal.signal(signal.SIGTERM, lambda signum, frame: sys.exit(0))
            signal.pause()
    finally:
        for process in reversed(started):
            stop(process)
    return 0


def main():
    source_dir, build_dir = sys.argv[1], sys.argv[2]
    options = sys.argv[3:]
    if options and options[0] in ("-h", "--help"):
        print(USAGE)
        return 0
    if options and options[0] == "--world" and len(options) <= 2:
        name = options[1] if len(options) == 2 else "passing"
        if name not in SCENARIOS:
            raise SystemExit(USAGE)
        return serve_world(source_dir, build_dir, name)
    if options:
        raise SystemExit(USAGE)
    return demo_runs(source_dir, build_dir)


def demo_runs(source_dir, build_dir):
    settings = load_settings(source_dir)
    pki = os.path.join(build_dir, "testworld", "pki")
    tool = os.path.join(build_dir, "CorvantaSupport-testworld")
    take_ports_turn()
    dns = start_dns(settings)
    status = 0
    if not os.isatty(sys.stdout.fileno()):
        print("(standard output is not a terminal: the status line of the slow run stays hidden)", flush=True)
    try:
        with tempfile.TemporaryDirectory() as work:
            runs = (
                ("a passing run", {}, tool_environment(), 0),
                ("a failing run: two service URLs answer 404", FAILING, tool_environment(), 1),
                ("a slow run: watch the status line below the transcript (a URL that answers after 5 s,"
                 " one that answers 503 once, a traceroute that prints a hop a second)",
                 SLOW, tool_environment(slow_traceroute_dir(work)), 0),
            )
            for title, services, env, expected in runs:
                config = write_scenario(work, settings, pki, services)
                web = start([sys.executable, os.path.join(source_dir, "testworld", "world.py"), config], "ready")
                print("\n=== %s ===\n" % title, flush=True)
                try:
                    result = subprocess.run([tool, "diagnose", "-o", os.path.join(work, "diagnose.log")], env=env)
                finally:
                    stop(web)
                print("\n=== exit status %d ===" % result.returncode, flush=True)
                status = status or (0 if result.returncode == expected else 1)
    finally:
        stop(dns)
    return status


def interrupted(signum, frame):
    # A second Ctrl-C must not cut short the stopping of what the demo started.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    raise KeyboardInterrupt


if __name__ == "__main__":
    signal.signal(signal.SIGINT, interrupted)
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        # main's finally clauses have stopped the test world on the way out.
        print("\ndemo interrupted; the test world is stopped", file=sys.stderr)
        sys.exit(130)
