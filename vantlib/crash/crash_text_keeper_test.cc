/*
 * Checks the bounded copy of a crash text by feeding pieces to a new keeper per case and comparing
 * the exact text that comes out. The cases cover text within the bounds, lines over the line
 * bound, whole or split, and more lines than the text bound admits.
 */
#include "vantlib/crash/crash_text_keeper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vantlib/base/bounded_text.h"

namespace vantlib::crash {
namespace {

const std::string kStack =
    "\nthread 7:\n"
    "/opt/CorvantaSupport(_ZN7vantlib5crash6detail5CrashEv+0x1c) [0x55d0c0a1b2c3]\n"
    "/opt/CorvantaSupport(main+0x42) [0x55d0c0a1b300]\n";

std::string Kept(const std::vector<std::string>& pieces) {
  CrashTextKeeper keeper;
  for (const auto& piece : pieces) keeper.Append(piece);
  return keeper.Text();
}

TEST(CrashTextKeeperTest, KeepsTheStartOfEachLineAndOfTheText) {
  const std::string long_line(kMaxCrashLineBytes + 10, 'w');
  const std::string kept_line(kMaxCrashLineBytes, 'w');
  // Lines of 99 bytes and their breaks: the text reaches the bound on the line that crosses it.
  const std::string line = std::string(99, 'f') + "\n";
  // Rounds up, as the line that crosses the bound is kept: (65536 + 99) / 100 = 656 lines, or
  // 65,600 bytes, while 655 lines are only 65,500.
  const size_t lines_kept = (kMaxCrashTextBytes + line.size() - 1) / line.size();
  std::string many;
  for (size_t i = 0; i < lines_kept + 50; ++i) many += line;
  std::string kept_many;
  for (size_t i = 0; i < lines_kept; ++i) kept_many += line;
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::string text;
  } cases[] = {
      {"a crash text of ordinary size is kept whole", {"panic: boom\n", kStack}, "panic: boom\n" + kStack},
      {"nothing", {}, ""},
      {"a long line keeps its start and says how much more it had",
       {long_line + "\n", "next\n"},
       kept_line + " " + text::CutNote(10) + "\nnext\n"},
      {"a long line arriving in pieces",
       {long_line.substr(0, 100), long_line.substr(100) + "\nnext"},
       kept_line + " " + text::CutNote(10) + "\nnext"},
      {"the last line still open", {long_line}, kept_line + " " + text::CutNote(10)},
      {"a line is cut between characters",
       {std::string(kMaxCrashLineBytes - 1, 'a') + "\xc3\xa9z\n"},
       std::string(kMaxCrashLineBytes - 1, 'a') + " " + text::CutNote(3) + "\n"},
      {"lines past the bound are counted", {many}, kept_many + text::CutNote(50 * line.size()) + "\n"},
  };
  // In the case cut between characters, the two-byte character starts at the last byte the limit
  // allows and ends past it, so both its bytes and the "z" are left out, which makes 3.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Kept(c.pieces), c.text);
  }
}

}  // namespace
}  // namespace vantlib::crash
