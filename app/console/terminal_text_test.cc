#include "app/console/terminal_text.h"

#include <gtest/gtest.h>

#include "tests/support/capture_writer.h"

namespace corvanta::console {
namespace {

TEST(TerminalTextTest, NotesOnlyOnATerminalThatIsNotDumb) {
  struct Case {
    const char* term;
    bool stdout_is_terminal;
    bool notes;
  } cases[] = {{"xterm-256color", true, true},
               {nullptr, true, true},
               {"dumb", true, false},
               {"xterm-256color", false, false},
               {nullptr, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.term ? c.term : "(unset)") + (c.stdout_is_terminal ? " terminal" : " pipe"));
    EXPECT_EQ(DecideTerminalNotes(c.term, c.stdout_is_terminal), c.notes);
  }
}

// The whole note leaves in one write: each line escaped and cut like the status line, dim
// line by line with colour (so a line cut short still ends dim), blank lines left blank.
TEST(TerminalTextTest, NoteIsOneWriteOfEscapedCutLines) {
  struct Case {
    std::string name;
    bool color;
    int columns;
    std::vector<std::string> lines;
    std::string written;
  } cases[] = {
      {"dim with colour", true, 80, {"", "Why:", "  a: b"}, "\n\x1b[2mWhy:\x1b[0m\n\x1b[2m  a: b\x1b[0m\n"},
      {"plain without colour", false, 80, {"", "Why:", "  a: b"}, "\nWhy:\n  a: b\n"},
      {"peer bytes escaped",
       false,
       80,
       {"issuer CN=\x1b]0;x\x07\xe2\x80\xae"},
       "issuer CN=\\x1b]0;x\\x07\\xe2\\x80\\xae\n"},
      {"cut to the width, last column free",
       true,
       10,
       {"abcdefghijkl", "abcdefghi"},
       "\x1b[2mabcdef...\x1b[0m\n\x1b[2mabcdefghi\x1b[0m\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::CaptureWriter terminal;
    WriteTerminalNote(terminal, c.color, c.columns, c.lines);
    EXPECT_EQ(terminal.writes(), std::vector<std::string>{c.written});
  }
}

}  // namespace
}  // namespace corvanta::console
