#!/usr/bin/env python3
"""Runs the test-world build of CorvantaSupport in this terminal against the local test world:
a run where everything passes, one where two service URLs fail, and a slow one where the
status line below the transcript shows what the tool is waiting for.

Usage: demo.py SOURCE_DIR BUILD_DIR
"""
import json
import os
import signal
import subprocess
import sys
import tempfile
from urllib.parse import urlsplit

DNSMASQ = "/usr/sbin/dnsmasq"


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


def start(argv, ready, **kwargs):
    process = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kwargs)
    for line in process.stdout:
        if ready in line:
            return process
    raise SystemExit("could not start: " + " ".join(argv))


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


def main():
    source_dir, build_dir = sys.argv[1], sys.argv[2]
    settings = load_settings(source_dir)
    pki = os.path.join(build_dir, "testworld", "pki")
    tool = os.path.join(build_dir, "CorvantaSupport-testworld")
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
                config = os.path.join(work, "world.json")
                with open(config, "w") as f:
                    json.dump(scenario(settings, pki, services), f)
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
