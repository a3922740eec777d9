/*
 * Checks the printer against writers that record each write separately, so both the text and its
 * division into writes can be compared. PrintTo is tested alone for colour and line breaks, then a
 * Printer is tested together with a real StatusLine, and last the colour decision as a table.
 */
#include "app/console/printer.h"

#include <gtest/gtest.h>

#include "app/console/status_line.h"
#include "tests/support/capture_writer.h"

namespace corvanta::console {
namespace {

using corvanta::testing::CaptureWriter;
using Writes = std::vector<std::string>;

TEST(PrinterTest, ColourSequencesGoOutAsWritesOfTheirOwn) {
  CaptureWriter out;
  PrintTo(out, true, Color::kGreen, "abc");
  EXPECT_EQ(out.writes(), (Writes{"\x1b[32m", "abc\n", "\x1b[0m"}));
}

// Only a break at the very end counts: "\nabc" still gets one appended, and empty text becomes a
// blank line. Percent signs pass through, since the text is never used as a format.
TEST(PrinterTest, LineBreakRuleAndLiteralText) {
  struct Case {
    std::string text;
    std::string written;
  } cases[] = {
      {"", "\n"},
      {"abc", "abc\n"},
      {"abc\n", "abc\n"},
      {"\nabc", "\nabc\n"},
      {"100% done %s %d", "100% done %s %d\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    CaptureWriter out;
    PrintTo(out, false, Color::kRed, c.text);
    EXPECT_EQ(out.writes(), Writes{c.written});
  }
}

TEST(PrinterTest, ColourNumbers) {
  CaptureWriter out;
  for (Color color : {Color::kRed, Color::kGreen, Color::kCyan, Color::kWhite}) PrintTo(out, true, color, "x");
  EXPECT_EQ(out.text(), "\x1b[31mx\n\x1b[0m\x1b[32mx\n\x1b[0m\x1b[36mx\n\x1b[0m\x1b[37mx\n\x1b[0m");
}

// A printer erases its status line before each line and writes to its own writer only; one
// printer made from another keeps the status line and the colour.
TEST(PrinterTest, PrintsToItsWriterAfterErasingItsStatusLine) {
  CaptureWriter terminal;
  // Enabled without colour, at a fixed width of 80 columns, so the test does not depend on a real
  // terminal.
  StatusLine status(terminal, {true, false}, [] { return 80; });
  CaptureWriter out;
  CaptureWriter other;
  const Printer printer(out, true, status);
  status.Show("waiting");
  printer.Printf(Color::kCyan, "Corvanta Support Tool v{}", "0.14.168");
  printer.To(other).Print(Color::kWhite, "50%");
  // There is one erase for two printed lines: the first print clears the status, and the second
  // finds nothing drawn.
  EXPECT_EQ(terminal.writes(), (Writes{"\r\x1b[2Kwaiting", "\r\x1b[2K"}));
  EXPECT_EQ(out.writes(), (Writes{"\x1b[36m", "Corvanta Support Tool v0.14.168\n", "\x1b[0m"}));
  EXPECT_EQ(other.writes(), (Writes{"\x1b[37m", "50%\n", "\x1b[0m"}));
}

// Any non-empty NO_COLOR turns colour off, even "false". TERM must equal "dumb" exactly, so "Dumb"
// and "dumb-ish" keep colour, as does an unset TERM.
TEST(PrinterTest, ColourDecision) {
  struct Case {
    const char* no_color;
    const char* term;
    bool terminal;
    bool want;
  } cases[] = {
      {.no_color = nullptr, .term = "xterm", .terminal = true, .want = true},
      {.no_color = nullptr, .term = nullptr, .terminal = true, .want = true},
      {.no_color = "", .term = "xterm", .terminal = true, .want = true},
      {.no_color = "1", .term = "xterm", .terminal = true, .want = false},
      {.no_color = "false", .term = "xterm", .terminal = true, .want = false},
      {.no_color = nullptr, .term = "dumb", .terminal = true, .want = false},
      {.no_color = nullptr, .term = "Dumb", .terminal = true, .want = true},
      {.no_color = nullptr, .term = "dumb-ish", .terminal = true, .want = true},
      {.no_color = nullptr, .term = "xterm", .terminal = false, .want = false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.no_color ? c.no_color : "(unset)") << " "
                                      << (c.term ? c.term : "(unset)") << " " << c.terminal);
    EXPECT_EQ(DecideColor(c.no_color, c.term, c.terminal), c.want);
  }
}

}  // namespace
}  // namespace corvanta::console
