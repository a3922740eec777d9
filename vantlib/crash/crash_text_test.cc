/*
 * Checks how ParseCrashText turns the text of a dying program into a message and a list of frames.
 * The first two tests feed it complete output, one with a signal message and one with a panic, and
 * compare what comes back; the last feeds it broken or partial text and expects an error. All of
 * them pass the same kProjects.
 */
#include "vantlib/crash/crash_text.h"

#include <gtest/gtest.h>

namespace vantlib::crash {
namespace {

// A frame whose function matches one of these patterns is expected with true as its last field;
// the libc offset and the bare address match none and get false.
const std::vector<std::string> kProjects = {"main", "vantlib::**", "corvanta::**"};

TEST(CrashTextTest, ReadsTheProgramsFatalOutput) {
  const std::string text =
      "fatal error: segmentation violation\n"
      "\n"
      "thread 4242:\n"
      "/opt/CorvantaSupport(_ZN7vantlib5crash6detail5CrashEv+0x1c) [0x55d0c0a1b2c3]\n"
      "/lib/x86_64-linux-gnu/libc.so.6(+0x3bf90)[0x7f0000003bf9]\n"
      "/opt/CorvantaSupport(main+0x42) [0x55d0c0a1b300]\n"
      "[0x7ffd00000001]\n"
      "3   CorvantaSupport                     0x000000010a1b2c3d _ZN8corvanta3RunEv + 28\n";
  Expected<CrashRecord> result = ParseCrashText(text, kProjects);
  ASSERT_FALSE(result.err) << result.err.message();
  EXPECT_EQ(result.value.message, "segmentation violation");
  // Mangled names come back demangled and without their offset, while a frame that has no symbol
  // keeps its offset or address as its name.
  std::vector<StackFrame> expected = {
      {"/opt/CorvantaSupport", 0, "vantlib::crash::detail::Crash()", true},
      {"/lib/x86_64-linux-gnu/libc.so.6", 0, "+0x3bf90", false},
      {"/opt/CorvantaSupport", 0, "main", true},
      {"", 0, "0x7ffd00000001", false},
      {"CorvantaSupport", 0, "corvanta::Run()", true},
  };
  EXPECT_EQ(result.value.stacktrace, expected);
}

TEST(CrashTextTest, PanicMessageAndTrailingOutput) {
  const std::string text =
      "  panic: std::runtime_error: boom: operation not permitted\n"
      "\n"
      "thread 7:\n"
      "/opt/CorvantaSupport(main+0x42) [0x55d0c0a1b300]\n"
      "some other output after the stack\n"
      "/opt/CorvantaSupport(main+0x42) [0x55d0c0a1b300]\n";
  Expected<CrashRecord> result = ParseCrashText(text, kProjects);
  ASSERT_FALSE(result.err);
  EXPECT_EQ(result.value.message, "std::runtime_error: boom: operation not permitted");
  // The stack ends at the first line that is no frame, so the valid frame after it is not counted.
  EXPECT_EQ(result.value.stacktrace.size(), 1u);
}

TEST(CrashTextTest, RefusesTextInAnotherForm) {
  for (const char* text : {
           "",
           "segmentation fault\n",
           "panic: boom\n",                               // no stack
           "panic: boom\n\nthread 1:\n",                  // no frames
           "panic: boom\n\nthread x:\n/a(main) [0x1]\n",  // bad header
           "panic: boom\n\nthread 1:\nnot a frame\n",
       }) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(ParseCrashText(text, kProjects).err);
  }
}

}  // namespace
}  // namespace vantlib::crash
