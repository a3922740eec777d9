#!/usr/bin/env python3
"""Every thread the tool starts begins through vantlib::StartThread, which gives it an alternate
signal stack: macOS offers no way to act at the start of threads created elsewhere, so a stack
overflow in such a thread would end the process unreported.

The lint reads every source and header of vantlib/ and app/ but the unit tests and
vantlib/base/thread_start itself; its cases show what it takes for a thread start."""
import os
import re
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
THREAD_START = re.compile(r"std::j?thread\s*([A-Za-z_]\w*\s*)?[({]|pthread_create")


def ThreadStarts(root):
    """'file:line: text' of every thread started other than through vantlib::StartThread."""
    found = []
    for tree in ("vantlib", "app"):
        for folder, _, names in sorted(os.walk(os.path.join(root, tree))):
            for name in sorted(names):
                path = os.path.join(folder, name)
                relative = os.path.relpath(path, root)
                if (not name.endswith((".cc", ".h")) or name.endswith("_test.cc")
                        or relative.startswith("vantlib/base/thread_start.")):
                    continue
                with open(path, encoding="utf-8", errors="replace") as source:
                    for number, line in enumerate(source, 1):
                        if THREAD_START.search(line):
                            found.append(f"{relative}:{number}: {line.strip()}")
    return found


class ThreadStartLintTest(unittest.TestCase):
    def test_the_tree_starts_threads_only_through_start_thread(self):
        starts = ThreadStarts(ROOT)
        self.assertEqual(starts, [], "threads started without vantlib::StartThread:\n" + "\n".join(starts))

    def test_what_counts_as_a_thread_start(self):
        cases = [  # file, its line, whether the lint names it
            ("vantlib/http/worker.cc", "std::thread worker([] {});", True),
            ("vantlib/http/worker.cc", "std::jthread watcher{Watch};", True),
            ("app/diagnose/worker.cc", "std::thread(Run).detach();", True),
            ("app/diagnose/worker.h", "pthread_create(&id, nullptr, Run, nullptr);", True),
            ("vantlib/http/worker.cc", "std::thread reader = StartThread([] {});", False),
            ("vantlib/http/worker.cc", "std::vector<std::thread> threads;", False),
            ("vantlib/http/worker.cc", "std::thread::id id = std::this_thread::get_id();", False),
            ("vantlib/http/worker_test.cc", "std::thread worker([] {});", False),
            ("vantlib/base/thread_start.h", "return std::thread([] {});", False),
            ("tests/support/worker.cc", "std::thread worker([] {});", False),
        ]
        for path, line, named in cases:
            with self.subTest(path=path, line=line), tempfile.TemporaryDirectory() as root:
                os.makedirs(os.path.join(root, os.path.dirname(path)))
                with open(os.path.join(root, path), "w") as source:
                    source.write(f"// a source\n{line}\n")
                self.assertEqual(ThreadStarts(root), [f"{path}:2: {line}"] if named else [])


if __name__ == "__main__":
    unittest.main()
