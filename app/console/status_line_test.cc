#include "app/console/status_line.h"

#include <gtest/gtest.h>

#include "tests/support/capture_writer.h"

namespace corvanta::console {
namespace {

using corvanta::testing::CaptureWriter;
using Writes = std::vector<std::string>;

TEST(StatusLineTest, DrawnOnlyForAKnownTerminalType) {
  struct Case {
    const char* term;
    bool enabled;
  } cases[] = {{nullptr, false}, {"", false}, {"dumb", false}, {"xterm-256color", true}, {"vt100", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term ? c.term : "(unset)");
    EXPECT_EQ(DecideStatusLine(c.term), c.enabled);
  }
}

TEST(StatusLineTest, EachDrawIsOneWriteThatReplacesTheLine) {
  struct Case {
    std::string name;
    StatusLine::Style style;
    int columns;
    std::string text;
    Writes writes;
  } cases[] = {
      {"dim with colour", {true, true}, 80, "Waiting for a.test", {"\r\x1b[2K\x1b[2mWaiting for a.test\x1b[0m"}},
      {"plain without colour", {true, false}, 80, "Waiting for a.test", {"\r\x1b[2KWaiting for a.test"}},
      // A peer's text (a traceroute hop's name) cannot move the cursor, retitle the window
      // or take more columns than it has bytes.
      {"hostile bytes escaped",
       {true, false},
       80,
       "hop \x1b]0;owned\x07\r\n\xc3\xa9\x7f\\",
       {"\r\x1b[2Khop \\x1b]0;owned\\x07\\x0d\\x0a\\xc3\\xa9\\x7f\\"}},
      {"cut to the width, last column free", {true, false}, 10, "abcdefghijkl", {"\r\x1b[2Kabcdef..."}},
      {"exactly the width", {true, false}, 10, "abcdefghi", {"\r\x1b[2Kabcdefghi"}},
      {"escapes count in the width", {true, false}, 10, "ab\x01" "cdefg", {"\r\x1b[2Kab\\x01..."}},
      {"no terminal on standard output", {true, true}, 0, "Waiting", {}},
      {"status line off", {false, true}, 80, "Waiting", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureWriter out;
    StatusLine line(out, c.style, [&] { return c.columns; });
    line.Show(c.text);
    EXPECT_EQ(out.writes(), c.writes);
  }
}

TEST(StatusLineTest, ClearErasesOnlyADrawnLine) {
  CaptureWriter out;
  StatusLine line(out, {true, true}, [] { return 80; });
  line.Clear();
  line.Show("one");
  line.Show("two");
  line.Clear();
  line.Clear();
  EXPECT_EQ(out.writes(), (Writes{"\r\x1b[2K\x1b[2mone\x1b[0m", "\r\x1b[2K\x1b[2mtwo\x1b[0m", "\r\x1b[2K"}));
}

}  // namespace
}  // namespace corvanta::console
