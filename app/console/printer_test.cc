#include "app/console/printer.h"

#include <gtest/gtest.h>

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

TEST(PrinterTest, PrintAndPrintfFollowTheReplacedOutput) {
  CaptureWriter out;
  vantlib::Writer& before = Output();
  SetOutput(out);
  Printf(Color::kCyan, "Corvanta Support Tool v{}", "0.14.168");
  Print(Color::kWhite, "50%");
  SetOutput(before);
  // Test runs have no terminal on standard output, so colour is off.
  EXPECT_FALSE(ColorEnabled());
  EXPECT_EQ(out.writes(), (Writes{"Corvanta Support Tool v0.14.168\n", "50%\n"}));
}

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
