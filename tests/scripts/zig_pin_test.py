#!/usr/bin/env python3
"""scripts/zig installs the compiler package its lock file pins, and refuses other bytes.

A copy of the script, with a lock file for a small stand-in package, installs from a registry
stand-in on the loopback interface: the package the lock's integrity hash names installs; a
different one under the same name and version, advertised with its own hash, is refused."""
import base64
import hashlib
import http.server
import io
import json
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import threading
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
NAME, VERSION = "corvanta-zig-stand-in", "0.11.0"


def Tarball(zig_script):
    """An npm package tarball: package.json and an executable `zig`."""
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w:gz") as tar:
        for path, data, mode in (
                ("package/package.json", json.dumps({"name": NAME, "version": VERSION}).encode(), 0o644),
                ("package/zig", zig_script, 0o755)):
            info = tarfile.TarInfo(path)
            info.size, info.mode = len(data), mode
            tar.addfile(info, io.BytesIO(data))
    return raw.getvalue()


def Integrity(data):
    return "sha512-" + base64.b64encode(hashlib.sha512(data).digest()).decode()


class Registry(http.server.ThreadingHTTPServer):
    """Serves one package's metadata and tarball, whatever bytes it is given."""
    tarball = b""

    def __init__(self):
        super().__init__(("127.0.0.1", 0), RegistryHandler)
        self.url = f"http://127.0.0.1:{self.server_address[1]}/"


class RegistryHandler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        tarball_path = f"/{NAME}/-/{NAME}-{VERSION}.tgz"
        if self.path == tarball_path:
            body, kind = self.server.tarball, "application/octet-stream"
        elif self.path.split("?")[0] == f"/{NAME}":
            body = json.dumps({"name": NAME, "dist-tags": {"latest": VERSION}, "versions": {VERSION: {
                "name": NAME, "version": VERSION,
                "dist": {"tarball": self.server.url.rstrip("/") + tarball_path,
                         "integrity": Integrity(self.server.tarball)}}}}).encode()
            kind = "application/json"
        else:
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class ZigPinTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.registry = Registry()
        threading.Thread(target=self.registry.serve_forever, daemon=True).start()
        self.pinned = Tarball(f"#!/bin/sh\necho {VERSION}\n".encode())
        # The copy of the script, with a lock file of the stand-in package beside it.
        scripts = os.path.join(self.folder, "root", "scripts")
        os.makedirs(os.path.join(scripts, "zig-package"))
        shutil.copy(os.path.join(ROOT, "scripts", "zig"), scripts)
        self.script = os.path.join(scripts, "zig")
        with open(os.path.join(scripts, "zig-package", "package.json"), "w") as f:
            json.dump({"name": "pin", "private": True, "dependencies": {NAME: VERSION}}, f, indent=2)
        with open(os.path.join(scripts, "zig-package", "package-lock.json"), "w") as f:
            json.dump({"name": "pin", "lockfileVersion": 3, "requires": True, "packages": {
                "": {"name": "pin", "dependencies": {NAME: VERSION}},
                f"node_modules/{NAME}": {"version": VERSION, "integrity": Integrity(self.pinned)},
            }}, f, indent=2)

    def tearDown(self):
        self.registry.shutdown()
        self.registry.server_close()
        shutil.rmtree(self.folder)

    def Install(self):
        home = os.path.join(self.folder, "home")
        os.makedirs(home, exist_ok=True)
        env = {"PATH": os.environ["PATH"], "HOME": home, "CORVANTA_ZIG_DIR": os.path.join(self.folder, "zig"),
               "npm_config_registry": self.registry.url, "npm_config_cache": os.path.join(self.folder, "npm"),
               "npm_config_userconfig": os.path.join(home, ".npmrc"), "npm_config_update_notifier": "false",
               "NO_PROXY": "127.0.0.1", "no_proxy": "127.0.0.1"}
        return subprocess.run([self.script, "--path"], env=env, capture_output=True, text=True, timeout=120)

    def test_the_pinned_package_installs(self):
        self.registry.tarball = self.pinned
        result = self.Install()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.strip(), os.path.join(self.folder, "zig", "node_modules", NAME, "zig"))

    def test_a_different_package_is_refused(self):
        self.registry.tarball = Tarball(f"#!/bin/sh\necho {VERSION}\n# not the pinned bytes\n".encode())
        result = self.Install()
        self.assertNotEqual(result.returncode, 0, result.stdout)
        self.assertIn("could not install", result.stderr)
        self.assertIn("integrity", result.stderr.lower())
        self.assertFalse(os.path.exists(os.path.join(self.folder, "zig", "node_modules", NAME, "zig")))


if __name__ == "__main__":
    sys.exit(unittest.main())
