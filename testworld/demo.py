#!/usr/bin/env python3
"""Runs the test-world build of CorvantaSupport in this terminal against the local test world:
first a run where everything passes, then one where two service URLs fail.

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


def scenario(settings, pki, failing_services):
    fingerprints = [{"domain": settings["dns_probe_name"], "fp": "see the build's pinned key"}]
    servers = [
        tls_server(settings["certificate_test_url"], pki, {}),
        tls_server(settings["fingerprints_url"], pki,
                   {urlsplit(settings["fingerprints_url"]).path: {"status": 200, "body": json.dumps(fingerprints)}}),
    ]
    for n, url in enumerate(settings["connectivity_urls"], start=1):
        path = urlsplit(url).path
        behaviour = {"status": 404, "body": "missing\n"} if n in failing_services else {"status": 200, "body": "ok\n"}
        servers.append(tls_server(url, pki, {path: behaviour}))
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


def tool_environment(**extra):
    """The test-world tool's environment: Debian's traceroute on PATH. Its error reports go where
    the test-world settings send them, a loopback port."""
    return dict(os.environ, PATH="/usr/sbin:/usr/bin:/sbin:/bin", **extra)


def main():
    source_dir, build_dir = sys.argv[1], sys.argv[2]
    settings = load_settings(source_dir)
    pki = os.path.join(build_dir, "testworld", "pki")
    tool = os.path.join(build_dir, "CorvantaSupport-testworld")
    dns = start_dns(settings)
    env = tool_environment()
    status = 0
    try:
        with tempfile.TemporaryDirectory() as work:
            for title, failing in (("a passing run", ()), ("a failing run: two service URLs answer 404", (5, 12))):
                config = os.path.join(work, "world.json")
                with open(config, "w") as f:
                    json.dump(scenario(settings, pki, set(failing)), f)
                web = start([sys.executable, os.path.join(source_dir, "testworld", "world.py"), config], "ready")
                print("\n=== %s ===\n" % title, flush=True)
                try:
                    result = subprocess.run([tool, "diagnose", "-o", os.path.join(work, "diagnose.log")], env=env)
                finally:
                    stop(web)
                print("\n=== exit status %d ===" % result.returncode, flush=True)
                status = status or (0 if result.returncode == (1 if failing else 0) else 1)
    finally:
        stop(dns)
    return status


if __name__ == "__main__":
    sys.exit(main())
