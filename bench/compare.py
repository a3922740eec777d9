#!/usr/bin/env python3
"""Side-by-side wall time and peak memory of CorvantaSupport and what a support engineer would
run instead, over the local test world:

  start-up:  `CorvantaSupport version`            vs  `curl --version`
  full run:  a passing test-world `diagnose`      vs  one curl process fetching the same 22 URLs
                                                      in sequence, plus `traceroute 127.0.0.1`
  debug lines: that `diagnose` with                vs  the same with CORVANTA_LOG_LEVEL unset,
             CORVANTA_LOG_LEVEL=debug                  both with standard error in a file, their
                                                      runs taken in turns

then the peak memory of whole `diagnose` runs against hostile peers, which must stay under
32 MiB whatever they send: an endless body where the fingerprint list should be, and service
URLs that send 2^30 + 10 bytes, endless header lines, one header line of 1 MiB and a length
of 10^12 bytes that never comes.

Usage: compare.py SOURCE_DIR BUILD_DIR [RUNS]
Prints the median wall time and the peak resident set size of each side and their ratios.
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
from urllib.parse import urlsplit

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testworld"))
import demo  # noqa: E402  (the test world's start-up, shared with scripts/demo)

TARGETS = {"start-up": (1.2, None), "full run": (1.05, 1.5), "debug lines": (1.05, None)}
HOSTILE_PEAK_KIB = 32 * 1024


def measure(commands, env, status=0, stderr_path=None):
    """Runs the commands one after another; returns (wall seconds, peak RSS in KiB). Each
    must exit with `status`. Standard error goes to the file `stderr_path`, or nowhere.

    Each command runs under /usr/bin/time: a child forked from this Python process would
    inherit its peak RSS across exec and report that instead of its own."""
    peak = 0
    start = time.monotonic()
    with tempfile.NamedTemporaryFile("r") as rss:
        for argv in commands:
            with open(stderr_path or os.devnull, "w") as err:
                result = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", rss.name] + argv,
                                        stdout=subprocess.DEVNULL, stderr=err, stdin=subprocess.DEVNULL, env=env)
            if result.returncode != status:
                raise SystemExit("%s exited with %d" % (" ".join(argv), result.returncode))
            rss.seek(0)
            peak = max(peak, int(rss.read().split()[-1]))
    return time.monotonic() - start, peak


def median_of(runs, commands, env, status=0):
    samples = [measure(commands, env, status) for _ in range(runs)]
    return statistics.median(s[0] for s in samples), max(s[1] for s in samples)


def paired_medians(runs, commands, env_a, env_b, stderr_path):
    """Median (wall, peak) of `commands` under `env_a` and under `env_b`, their runs taken in
    turns so that the machine's drift falls on both sides alike."""
    a, b = [], []
    for _ in range(runs):
        a.append(measure(commands, env_a, stderr_path=stderr_path))
        b.append(measure(commands, env_b, stderr_path=stderr_path))
    pick = lambda samples: (statistics.median(s[0] for s in samples), max(s[1] for s in samples))
    return pick(a), pick(b)


def hostile_worlds(settings, pki):
    """(title, scenario) pairs: the passing world with some peers turned hostile. The fingerprint
    list comes first in the diagnosis and ends it when it fails, so the CDN has a world of its
    own."""
    cdn = demo.scenario(settings, pki, {})
    cdn["servers"][1]["routes"][urlsplit(settings["fingerprints_url"]).path] = {"endless": True}

    services = demo.scenario(settings, pki, {})
    attacks = [{"generate": (1 << 30) + 10},
               {"status": 200, "body": "ok\n", "filler_headers": 1 << 30},
               {"status": 200, "body": "ok\n", "filler_headers": 1 << 20, "filler_line": 1 << 20},
               {"raw": "HTTP/1.1 200 OK\r\nContent-Length: 1000000000000\r\n\r\nok"}]
    for n, behaviour in enumerate(attacks, start=1):
        path = urlsplit(settings["connectivity_urls"][n - 1]).path
        services["servers"][1 + n]["routes"][path] = behaviour
    return [("endless fingerprint list", cdn),
            ("service URLs: 2^30 + 10 bytes, endless headers, a 1 MiB header line, 10^12 announced", services)]


def hostile_runs(source_dir, settings, pki, tool, env, runs, work):
    """Whole diagnose runs against each hostile world; True when every peak stays in bounds."""
    ok = True
    for title, world in hostile_worlds(settings, pki):
        config = os.path.join(work, "hostile.json")
        with open(config, "w") as f:
            json.dump(world, f)
        web = demo.start([sys.executable, os.path.join(source_dir, "testworld", "world.py"), config], "ready")
        try:
            log = os.path.join(work, "hostile.log")
            wall, peak = median_of(runs, [[tool, "diagnose", "-o", log]], env, status=1)
        finally:
            demo.stop(web)
        verdict = "meets" if peak < HOSTILE_PEAK_KIB else "MISSES"
        print("hostile   %s: diagnose %8.1f ms %7d KiB peak (< %d KiB)  %s" % (
            title, wall * 1000, peak, HOSTILE_PEAK_KIB, verdict), flush=True)
        ok &= verdict == "meets"
    return ok


def report(name, ours, theirs):
    time_ratio = ours[0] / theirs[0]
    rss_ratio = ours[1] / theirs[1]
    time_target, rss_target = TARGETS[name]
    verdict = "meets" if time_ratio <= time_target and (rss_target is None or rss_ratio <= rss_target) else "MISSES"
    print("%-11s  CorvantaSupport %8.1f ms %7d KiB | baseline %8.1f ms %7d KiB | time x%.2f (<= %g)  memory x%.2f%s  %s" % (
        name, ours[0] * 1000, ours[1], theirs[0] * 1000, theirs[1], time_ratio, time_target, rss_ratio,
        " (<= %g)" % rss_target if rss_target else "", verdict), flush=True)
    return verdict == "meets"


def main():
    source_dir, build_dir = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    settings = demo.load_settings(source_dir)
    pki = os.path.join(build_dir, "testworld", "pki")
    tool = os.path.join(build_dir, "CorvantaSupport-testworld")
    env = dict(demo.tool_environment(), NO_COLOR="1")
    env.pop("CORVANTA_LOG_LEVEL", None)  # the default threshold, unless a row sets one

    ok = report("start-up", median_of(runs * 4, [[tool, "version"]], env),
                median_of(runs * 4, [["curl", "--version"]], env))

    demo.take_ports_turn()  # the test suites' fixed ports, held until the end
    dns = demo.start_dns(settings)
    try:
        with tempfile.TemporaryDirectory() as work:
            config = os.path.join(work, "world.json")
            with open(config, "w") as f:
                json.dump(demo.scenario(settings, pki, {}), f)
            web = demo.start([sys.executable, os.path.join(source_dir, "testworld", "world.py"), config], "ready")
            try:
                urls = [settings["certificate_test_url"], settings["fingerprints_url"]] + settings["connectivity_urls"]
                curl = ["curl", "--silent", "--show-error", "--fail", "--cacert", os.path.join(pki, "root.pem")]
                for url in urls:
                    curl += ["--output", "/dev/null", url]
                log = os.path.join(work, "diagnose.log")
                ok &= report("full run",
                             median_of(runs, [[tool, "diagnose", "-o", log]], env),
                             median_of(runs, [curl, ["traceroute", settings["traceroute_target"]]], env))
                debug, plain = paired_medians(runs * 2, [[tool, "diagnose", "-o", log]],
                                              dict(env, CORVANTA_LOG_LEVEL="debug"), env,
                                              os.path.join(work, "causes.jsonl"))
                ok &= report("debug lines", debug, plain)
            finally:
                demo.stop(web)
            ok &= hostile_runs(source_dir, settings, pki, tool, env, runs, work)
    finally:
        demo.stop(dns)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
