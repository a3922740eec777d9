#!/usr/bin/env python3
"""scripts/check-macho on a small universal binary (macho/tiny, made by macho/make-fixture) and
on damaged copies of it: each damage fails exactly the check meant to catch it."""
import contextlib
import importlib.machinery
import importlib.util
import io
import os
import struct
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "..", "scripts", "check-macho")
loader = importlib.machinery.SourceFileLoader("check_macho", SCRIPT)
module_spec = importlib.util.spec_from_loader("check_macho", loader)
cm = importlib.util.module_from_spec(module_spec)
loader.exec_module(cm)

FIXTURE = os.path.join(HERE, "macho", "tiny")
STUBS = os.path.join(HERE, "macho")
# The version the fixture is built for (make-fixture), and what it looks up.
MINIMUM = (12, 0, 0)
NAMES = {"SecTrustEvaluateWithError", "SecTrustCopyCertificateChain", "CFRelease"}


def Expect(**changes):
    fields = dict(minimum=MINIMUM, identifier="tiny",
                  exports=cm.TbdExports(os.path.join(STUBS, "libSystem.12.tbd"), MINIMUM),
                  paths={cm.SECURITY, cm.CORE_FOUNDATION}, names=set(NAMES))
    fields.update(changes)
    return cm.Expectations(**fields)


def Fixture():
    with open(FIXTURE, "rb") as f:
        return bytearray(f.read())


def SliceSpan(data, arch):
    for index, (cpu, offset, size, _) in enumerate(cm.FatSlices(bytes(data))):
        if cm.ARCHS[cpu][0] == arch:
            return index, offset, size
    raise AssertionError(f"no {arch} slice")


def Resign(data, arch):
    """Recomputes the page hashes of the slice's CodeDirectory, as a linker would after the
    change, so that only the check the change is meant for fails."""
    _, offset, size = SliceSpan(data, arch)
    piece = cm.ReadSlice(arch, bytes(data[offset:offset + size]))
    signature, directories, _ = cm.CodeDirectories(piece)
    for directory in directories:
        page = 1 << directory.page_shift
        for i in range(directory.code_slots):
            digest = cm.Hash(directory.hash_type, piece.data[i * page:min((i + 1) * page, signature)])
            at = offset + directory.offset + directory.hash_offset + i * directory.hash_size
            data[at:at + directory.hash_size] = digest


def Replace(arch, old, new, resign=True):
    """A damage: the first `old` in the slice becomes `new` (NUL-padded to its length)."""
    def Damage(data):
        _, offset, size = SliceSpan(data, arch)
        at = data.find(old, offset, offset + size)
        assert at >= 0, old
        data[at:at + len(old)] = new.ljust(len(old), b"\0")
        if resign and arch == "arm64":
            Resign(data, arch)
    return Damage


def InMain(arch, find, replacement):
    """A damage: the first instruction of main that `find` picks becomes `replacement`."""
    def Damage(data):
        _, offset, size = SliceSpan(data, arch)
        piece = cm.ReadSlice(arch, bytes(data[offset:offset + size]))
        text = cm.FindSection(piece, "__TEXT", "__text")
        _, start, end = next(f for f in cm.Functions(piece) if f[0] == "_main")
        base = offset + text.offset - text.addr
        at = find(bytes(data[base + start:base + end]))
        assert at is not None
        data[base + start + at:base + start + at + len(replacement)] = replacement
        if arch == "arm64":
            Resign(data, arch)
    return Damage


def Arm64FrameLink(code):
    words = struct.unpack(f"<{len(code) // 4}I", code[:len(code) // 4 * 4])
    return next((4 * i for i, w in enumerate(words) if w & 0xFF8003FF == 0x910003FD), None)


def X86FrameLink(code):
    at = code.find(b"\x48\x89\xe5")
    return at if at >= 0 else None


def LoadCommand(arch, cmd, field_offset, value, fmt="<I"):
    """A damage: a field of the slice's first load command of type cmd is set."""
    def Damage(data):
        _, offset, size = SliceSpan(data, arch)
        piece = cm.ReadSlice(arch, bytes(data[offset:offset + size]))
        at = offset + cm.Commands(piece, cmd)[0] + field_offset
        struct.pack_into(fmt, data, at, value)
        if arch == "arm64":
            Resign(data, arch)
    return Damage


def CodeDirectoryField(field_offset, value):
    def Damage(data):
        _, offset, size = SliceSpan(data, "arm64")
        _, directories, _ = cm.CodeDirectories(cm.ReadSlice("arm64", bytes(data[offset:offset + size])))
        struct.pack_into(">I", data, offset + directories[0].offset + field_offset, value)
    return Damage


def FatEntry(arch, field_index, value):
    """A damage: a field (cputype, subtype, offset, size, align) of the slice's fat entry."""
    def Damage(data):
        index, _, _ = SliceSpan(data, arch)
        struct.pack_into(">I", data, 8 + 20 * index + 4 * field_index, value)
    return Damage


def OnlyArm64(data):
    _, offset, size = SliceSpan(data, "arm64")
    data[:] = data[offset:offset + size]


def DropArm64(data):
    index, _, _ = SliceSpan(data, "arm64")
    struct.pack_into(">I", data, 4, 1)
    if index == 0:
        data[8:28] = data[28:48]


class CheckMachoTest(unittest.TestCase):
    def test_the_fixture_passes_every_check(self):
        self.assertEqual(cm.Check(bytes(Fixture()), Expect()), [])

    def test_each_damage_fails_its_own_check(self):
        security = cm.SECURITY.encode()
        cases = [
            ("a thin arm64 file", OnlyArm64, {("file", "slices")}, "not a universal binary"),
            ("the arm64 slice left out", DropArm64, {("file", "slices")}, "not one x86_64 and one arm64"),
            ("an entry naming the other CPU", FatEntry("x86_64", 0, cm.CPU_ARM64),
             {("file", "slices"), ("arm64", "slices")}, "the slice's own CPU type is 0x1000007"),
            ("arm64 aligned to 4 KiB", FatEntry("arm64", 4, 12), {("file", "slices")},
             "arm64: aligned to 2^12, its pages need 2^14"),
            ("arm64 for macOS 11", LoadCommand("arm64", cm.LC_BUILD_VERSION, 12, 0x000B0000),
             {("arm64", "build-version")}, "minimum macOS 11.0, not 12.0"),
            ("x86_64 for iOS", LoadCommand("x86_64", cm.LC_BUILD_VERSION, 8, 2),
             {("x86_64", "build-version")}, "platform 2, not macOS"),
            ("another library", Replace("x86_64", b"/usr/lib/libSystem.B.dylib", b"/usr/lib/libz.1.dylib"),
             {("x86_64", "libraries")}, "LC_LOAD_DYLIB /usr/lib/libz.1.dylib: only"),
            ("an import libSystem lacks", Replace("arm64", b"\0_printf\0", b"\0_printg\0"),
             {("arm64", "imports")}, "_printg is not exported by libSystem of macOS 12.0"),
            ("no frame record (arm64)", InMain("arm64", Arm64FrameLink, struct.pack("<I", 0xD503201F)),
             {("arm64", "frame-records")}, "_main makes calls without setting up a frame record"),
            ("no frame record (x86_64)", InMain("x86_64", X86FrameLink, b"\x0f\x1f\x00"),
             {("x86_64", "frame-records")}, "_main makes calls without setting up a frame record"),
            ("a changed page", Replace("arm64", b"%d\n", b"%x\n", resign=False),
             {("arm64", "signature")}, "1 pages do not match their hashes"),
            ("another identifier", Replace("arm64", b"tiny\0", b"tinx\0", resign=False),
             {("arm64", "signature")}, "identifier 'tinx', not 'tiny'"),
            ("not ad hoc", CodeDirectoryField(12, cm.CS_LINKER_SIGNED),
             {("arm64", "signature")}, "lack CS_ADHOC"),
            ("unsigned", LoadCommand("arm64", cm.LC_CODE_SIGNATURE, 0, 0x7FFFFFFF),
             {("arm64", "signature")}, "no code signature"),
            ("a misspelled name", Replace("arm64", b"SecTrustEvaluateWithError", b"SecTrustEvaluateWithErorr"),
             {("arm64", "runtime-names")}, "SecTrustEvaluateWithErorr: no framework exports"),
            ("a misspelled framework", Replace("x86_64", security, security[:-1] + b"x"),
             {("x86_64", "runtime-names")}, "Securitx: no framework of that spelling"),
            ("a deprecated name",
             Replace("arm64", b"SecTrustCopyCertificateChain", b"SecTrustGetCertificateCount"),
             {("arm64", "runtime-names")}, "SecTrustGetCertificateCount is deprecated since macOS 12.0"),
        ]
        for name, damage, failing, reason in cases:
            with self.subTest(name):
                data = Fixture()
                damage(data)
                problems = cm.Check(bytes(data), Expect())
                self.assertEqual({(where, check) for where, check, _ in problems}, failing, problems)
                self.assertTrue(any(reason in p for _, _, p in problems), problems)

    def test_named_assembly_is_not_held_to_frame_records(self):
        data = Fixture()
        InMain("x86_64", X86FrameLink, b"\x0f\x1f\x00")(data)
        self.assertEqual(cm.Check(bytes(data), Expect(assembly={"x86_64": {"_main"}})), [])

    def test_stubs_export_per_target_and_version(self):
        stubs = os.path.join(STUBS, "libSystem.12.tbd")
        at_12, at_11 = cm.TbdExports(stubs, (12, 0, 0)), cm.TbdExports(stubs, (11, 0, 0))
        cases = [
            ("re-exported library", at_12, "arm64-macos", "_dlopen", True),
            ("one target only", at_12, "x86_64-macos", "_fopen$UNIX2003", True),
            ("not for the other target", at_12, "arm64-macos", "_fopen$UNIX2003", False),
            ("hidden at 12.0", at_12, "arm64-macos", "_gets", False),
            ("hidden only at 11.0", at_12, "arm64-macos", "_puts", True),
            ("not hidden at 11.0", at_11, "arm64-macos", "_gets", True),
            ("weak", at_12, "arm64-macos", "_malloc_zone_weak", True),
            ("thread-local", at_12, "arm64-macos", "_errno_tls", True),
            ("Objective-C class", at_12, "arm64-macos", "_OBJC_CLASS_$_OS_object", True),
            ("a library libSystem does not re-export", at_12, "arm64-macos", "_not_in_libsystem",
             False),
        ]
        for name, exports, target, symbol, expected in cases:
            with self.subTest(name):
                self.assertEqual(symbol in exports.get(target, set()), expected)

    def test_command_line_names_the_tool_s_missing_names_and_refuses_missing_stubs(self):
        err = io.StringIO()
        with contextlib.redirect_stderr(err), contextlib.redirect_stdout(io.StringIO()):
            status = cm.Main([FIXTURE, "--stubs", STUBS, "--minimum", "12.0"])
        self.assertEqual(status, 1)
        self.assertIn("arm64: runtime-names: SCDynamicStoreCopyProxies is missing", err.getvalue())
        self.assertNotIn(": signature:", err.getvalue())
        with contextlib.redirect_stderr(io.StringIO()):
            self.assertEqual(cm.Main([FIXTURE, "--stubs", HERE, "--minimum", "12.0"]), 2)


if __name__ == "__main__":
    sys.exit(unittest.main())
