/*
 * Checks when a status line may be drawn, the exact bytes of each draw, and when clearing writes.
 * Lines are built on a recording writer with a fixed width, so no terminal is needed.
 */
#include "app/console/status_line.h"

#include <gtest/gtest.h>

#include "tests/support/capture_writer.h"

namespace corvanta::console {
namespace {

using corvanta::testing::CaptureWriter;
using Writes = std::vector<std::string>;

// Unlike the colour decision, an unset or empty TERM says no here.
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

// At 10 columns 9 are usable: the 12 letters of "abcdefghijkl" become 6 plus "...", while 9
// letters fit whole. An escaped byte takes four columns, so "ab", \x01 and "cdefg" need 11 and are
// cut right after the escape. With no terminal or with the style off, not even the erase sequence
// is written.
TEST(StatusLineTest, EachDrawIsOneWriteThatReplacesTheLine) {
  struct Case {
    std::string name;
    StatusLine::Style style;
    int columns;
    std::string text;
    Writes writes;
  } cases[] = {
      {.name = "dim with colour",
       .style = {true, true},
       .columns = 80,
       .text = "Waiting for a.test",
       .writes = {"\r\x1b[2K\x1b[2mWaiting for a.test\x1b[0m"}},
      {.name = "plain without colour",
       .style = {true, false},
       .columns = 80,
       .text = "Waiting for a.test",
       .writes = {"\r\x1b[2KWaiting for a.test"}},
      // A peer's text (a traceroute hop's name) cannot move the cursor, retitle the window
      // or take more columns than it has bytes.
      {.name = "hostile bytes escaped",
       .style = {true, false},
       .columns = 80,
       .text = "hop \x1b]0;owned\x07\r\n\xc3\xa9\x7f\\",
       .writes = {"\r\x1b[2Khop \\x1b]0;owned\\x07\\x0d\\x0a\\xc3\\xa9\\x7f\\"}},
      {.name = "cut to the width, last column free",
       .style = {true, false},
       .columns = 10,
       .text = "abcdefghijkl",
       .writes = {"\r\x1b[2Kabcdef..."}},
      {.name = "exactly the width",
       .style = {true, false},
       .columns = 10,
       .text = "abcdefghi",
       .writes = {"\r\x1b[2Kabcdefghi"}},
      {.name = "escapes count in the width",
       .style = {true, false},
       .columns = 10,
       .text = "ab\x01"
               "cdefg",
       .writes = {"\r\x1b[2Kab\\x01..."}},
      {.name = "no terminal on standard output",
       .style = {true, true},
       .columns = 0,
       .text = "Waiting",
       .writes = {}},
      {.name = "status line off", .style = {false, true}, .columns = 80, .text = "Waiting", .writes = {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureWriter out;
    StatusLine line(out, c.style, [&] { return c.columns; });
    line.Show(c.text);
    EXPECT_EQ(out.writes(), c.writes);
  }
}

// Five calls give three writes: the first Clear has nothing to erase, and neither has the last.
// The second Show erases the first text as part of its own write.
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
