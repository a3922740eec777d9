#!/usr/bin/env python3
"""What one black-holed service URL costs a test-world `diagnose` at the product's own limits.

The first service URL's server drops every SYN (a listener whose accept queue is full), so
each of its three attempts waits out the 30 s connect limit, with the 3 s retry wait between
them: the bound is 3 x 30 s + 2 x 3 s = 96 s. The URL's cost is the run's wall time minus that
of a passing run.

Usage: black_hole.py SOURCE_DIR BUILD_DIR
Takes about 100 seconds; `scripts/bench --black-hole` runs it after the other benchmarks.
"""
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testworld"))
import demo  # noqa: E402  (the test world's start-up, shared with scripts/demo)

BOUND_SECONDS = 3 * 30 + 2 * 3
SLACK_SECONDS = 1.0  # the attempts' own work and the timer's granularity


def timed_run(tool, source_dir, settings, pki, work, env, black_holed):
    """One diagnose against a fresh web side; returns (seconds, exit status, standard output)."""
    scenario = demo.scenario(settings, pki, {})
    if black_holed:
        scenario["servers"][2]["socket"] = "full"  # site, CDN, then the service URLs
    config = os.path.join(work, "world.json")
    with open(config, "w") as f:
        json.dump(scenario, f)
    web = demo.start([sys.executable, os.path.join(source_dir, "testworld", "world.py"), config], "ready")
    try:
        start = time.monotonic()
        result = subprocess.run([tool, "diagnose", "-o", os.path.join(work, "diagnose.log")], env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                                text=True)
        return time.monotonic() - start, result.returncode, result.stdout
    finally:
        demo.stop(web)


def main():
    source_dir, build_dir = sys.argv[1], sys.argv[2]
    settings = demo.load_settings(source_dir)
    pki = os.path.join(build_dir, "testworld", "pki")
    tool = os.path.join(build_dir, "CorvantaSupport-testworld")
    env = dict(demo.tool_environment(), NO_COLOR="1")
    dns = demo.start_dns(settings)
    try:
        with tempfile.TemporaryDirectory() as work:
            passing, status, _ = timed_run(tool, source_dir, settings, pki, work, env, False)
            if status != 0:
                raise SystemExit("the passing run exited with %d" % status)
            holed, status, out = timed_run(tool, source_dir, settings, pki, work, env, True)
    finally:
        demo.stop(dns)
    failures = out.count("Status: N/A")
    if status != 1 or failures != 3:
        raise SystemExit("the black-holed run exited with %d after %d failed attempts" % (status, failures))
    cost = holed - passing
    verdict = "meets" if cost <= BOUND_SECONDS + SLACK_SECONDS else "MISSES"
    print("black hole  one service URL dropping SYNs: run %.1f s, passing run %.1f s, the URL %.1f s "
          "(bound %d s)  %s" % (holed, passing, cost, BOUND_SECONDS, verdict), flush=True)
    return 0 if verdict == "meets" else 1


if __name__ == "__main__":
    sys.exit(main())
