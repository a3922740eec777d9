#!/usr/bin/env python3
"""The checks scripts/package-macos runs on the SPDX document before a release is written, and
the files it writes."""
import copy
import hashlib
import importlib.machinery
import importlib.util
import os
import shutil
import sys
import tarfile
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                      "package-macos")
loader = importlib.machinery.SourceFileLoader("package_macos", SCRIPT)
spec = importlib.util.spec_from_loader("package_macos", loader)
package_macos = importlib.util.module_from_spec(spec)
loader.exec_module(package_macos)


class Arguments:
    version = "1.2.3"
    commit = "0123456789abcdef0123456789abcdef01234567"
    epoch = 1700000000
    zig_version = "0.11.0"


def GoodDocument():
    packages = [("openssl", "3.0.20-1~deb12u2", "Apache-2.0", "deb"),
                ("curl", "7.88.1-10+deb12u15", "curl", "deb")]
    return package_macos.Document(Arguments(), "ab" * 32, packages, [])


def LinkLine(folder, *words):
    path = os.path.join(folder, "link.txt")
    with open(path, "w", encoding="utf-8") as f:
        f.write(" ".join(words))
    return path


class SpdxCheckTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()

    def tearDown(self):
        for name in os.listdir(self.folder):
            os.remove(os.path.join(self.folder, name))
        os.rmdir(self.folder)

    def test_a_document_naming_every_linked_library_passes(self):
        line = LinkLine(self.folder, "cc", "-o", "CorvantaSupport", "vantlib/libvantlib_http.a",
                        "/cache/lib/openssl_3.0.20/lib/libssl.a",
                        "/cache/lib/openssl_3.0.20/lib/libcrypto.a", "'/cache/curl x/libcurl.a'")
        self.assertEqual(package_macos.Check(GoodDocument(), [line]), [])

    def test_faults_are_named(self):
        def Without(key):
            return lambda d: d.pop(key)

        def SetPackage(index, key, value):
            return lambda d: d["packages"][index].__setitem__(key, value)

        cases = [
            ("no namespace", Without("documentNamespace"), [], "has no documentNamespace"),
            ("other version", lambda d: d.__setitem__("spdxVersion", "SPDX-2.2"), [],
             "spdxVersion is not SPDX-2.3"),
            ("local time", lambda d: d["creationInfo"].__setitem__("created", "2023-11-14 22:13"),
             [], "creationInfo.created is not a UTC time"),
            ("no licence", SetPackage(1, "licenseDeclared", ""), [], "package openssl has no licenseDeclared"),
            ("malformed id", SetPackage(1, "SPDXID", "SPDXRef-open ssl"), [], "is malformed"),
            ("id twice", SetPackage(2, "SPDXID", "SPDXRef-Package-openssl"), [], "is used twice"),
            ("dangling", lambda d: d["relationships"][1].__setitem__("relatedSpdxElement", "SPDXRef-x"),
             [], "names 'SPDXRef-x', which is no element"),
            ("unnamed library", lambda d: None, ["/cache/lib/libnghttp2.a"],
             "links libnghttp2.a, but nghttp2 is not named"),
            ("unknown library", lambda d: None, ["/cache/lib/libsurprise.a"],
             "links libsurprise.a, of no known package"),
            ("library by -l", lambda d: None, ["-lz"], "links libz.a, but zlib is not named"),
        ]
        for name, change, linked, expected in cases:
            with self.subTest(name):
                document = copy.deepcopy(GoodDocument())
                change(document)
                line = LinkLine(self.folder, "cc", *linked)
                problems = package_macos.Check(document, [line])
                self.assertTrue(any(expected in p for p in problems), problems)


class ReleaseFilesTest(unittest.TestCase):
    def setUp(self):
        self.out = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.out)

    def test_the_checksums_are_true_beside_the_binary_and_for_the_tarball(self):
        tool = package_macos.TOOL
        with open(os.path.join(self.out, tool), "wb") as f:
            f.write(b"the binary")
        os.makedirs(os.path.join(self.out, "notices", "dropped"))
        shipped = {
            tool: (b"the binary", 0o755),
            f"{tool}.1": (b"the manual page", 0o644),
            "INSTALL.txt": (b"the note", 0o644),
            "notices/zlib/LICENSE": (b"the licence", 0o644),
        }
        package_macos.WriteRelease(self.out, "release", shipped, 1700000000)

        def Sha256(path):
            with open(os.path.join(self.out, path), "rb") as f:
                return hashlib.sha256(f.read()).hexdigest()

        with open(os.path.join(self.out, "SHA256SUMS"), encoding="utf-8") as f:
            sums = dict(reversed(line.split("  ", 1)) for line in f.read().splitlines())
        self.assertEqual(set(sums), set(shipped))
        for path, digest in sums.items():
            self.assertEqual(Sha256(path), digest, path)
        self.assertFalse(os.path.exists(os.path.join(self.out, "notices", "dropped")))
        with open(os.path.join(self.out, "release.tar.gz.sha256"), encoding="utf-8") as f:
            self.assertEqual(f.read(), f"{Sha256('release.tar.gz')}  release.tar.gz\n")
        with tarfile.open(os.path.join(self.out, "release.tar.gz")) as tar:
            inside = {m.name: tar.extractfile(m).read() for m in tar.getmembers() if m.isfile()}
        self.assertEqual(set(inside), {f"release/{p}" for p in list(shipped) + ["SHA256SUMS"]})
        with open(os.path.join(self.out, "SHA256SUMS"), "rb") as f:
            self.assertEqual(inside["release/SHA256SUMS"], f.read())


if __name__ == "__main__":
    sys.exit(unittest.main())
