/*
 * Checks the two writers that carry the transcript: the one that strips colours and the tee in
 * front of it. String writers stand at the end of the chain and can be told to fail or to accept
 * only some bytes. The tests look at what reaches each destination and at the result the caller
 * sees, first for each writer alone and then for the strip behind the tee.
 */
#include "app/diagnose/color_strip_writer.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "app/diagnose/tee_writer.h"
#include "tests/support/console_capture.h"

namespace corvanta::diagnose {
namespace {

using testing::StringWriter;

struct StripCase {
  const char* name;
  std::string input;
  std::string written;
};

// Named by its case only: the default prints the bytes of the whole struct.
void PrintTo(const StripCase& c, std::ostream* os) { *os << c.name; }

class ColorStripTest : public ::testing::TestWithParam<StripCase> {};

TEST_P(ColorStripTest, RemovesOnlyColorSequences) {
  StringWriter file;
  ColorStripWriter strip(ColorSequencePattern(), file);
  const StripCase& c = GetParam();
  vantlib::WriteResult result = strip.Write(c.input);
  EXPECT_FALSE(result.err);
  EXPECT_EQ(result.n, c.input.size());
  EXPECT_EQ(file.data, c.written);
  // Holds for a lone colour sequence too: its empty remainder is still passed on as one write.
  EXPECT_EQ(file.writes, 1);
}

// Only digits and semicolons between ESC "[" and a final "m" match. Erase-line ends in "K" and the
// unterminated case has no "m", so both come through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Inputs, ColorStripTest,
    ::testing::Values(StripCase{"bold_red_then_reset", "\x1b[1;31mX\x1b[0m", "X"},
                      StripCase{"sequence_alone", "\x1b[36m", ""}, StripCase{"empty_parameters", "a\x1b[mb", "ab"},
                      StripCase{"erase_line_kept", "\x1b[2K", "\x1b[2K"},
                      StripCase{"lone_escape_kept", "a\x1b b", "a\x1b b"},
                      StripCase{"several_in_text", "\x1b[32mok\n\x1b[0m\x1b[31mno\n", "ok\nno\n"},
                      StripCase{"unterminated_kept", "x\x1b[31", "x\x1b[31"},
                      StripCase{"plain_text", "100% fine\n", "100% fine\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ColorStripWriterTest, ReportsFailuresOfTheDestination) {
  StringWriter file;
  ColorStripWriter strip(ColorSequencePattern(), file);

  // Stripping leaves "abc"; the destination takes two of those three bytes, which counts as a
  // short write.
  file.accept_at_most = 2;
  vantlib::WriteResult short_write = strip.Write("\x1b[31mabc");
  EXPECT_EQ(short_write.n, 0u);
  EXPECT_TRUE(short_write.err.Is(vantlib::ErrShortWrite()));

  // The destination's own error has to come through as it is, not as a short write.
  file.fail_with = vantlib::Error::New("disk full");
  vantlib::WriteResult failed = strip.Write("abc");
  EXPECT_EQ(failed.n, 0u);
  EXPECT_EQ(failed.err.message(), "disk full");
}

TEST(TeeWriterTest, AFailingDestinationDoesNotKeepThePieceFromTheLaterOnes) {
  StringWriter first;
  StringWriter second;
  TeeWriter tee({&first, &second});
  vantlib::WriteResult ok = tee.Write("line\n");
  EXPECT_FALSE(ok.err);
  EXPECT_EQ(ok.n, 5u);
  EXPECT_EQ(first.data, "line\n");
  EXPECT_EQ(second.data, "line\n");

  // Failures other than a reader that has gone may pass: the destination is tried again.
  first.fail_with = vantlib::Error::FromErrno(EIO);
  vantlib::WriteResult failed = tee.Write("more\n");
  EXPECT_EQ(failed.err.SystemCode(), EIO);
  EXPECT_EQ(second.data, "line\nmore\n");

  first.fail_with = {};
  // The first destination works again but takes one byte: the "n" of "next\n" lands after
  // "line\n". The failed "more\n" is not sent again, so it stays missing there.
  first.accept_at_most = 1;
  vantlib::WriteResult short_write = tee.Write("next\n");
  EXPECT_TRUE(short_write.err.Is(vantlib::ErrShortWrite()));
  EXPECT_EQ(first.data, "line\nn");
  EXPECT_EQ(second.data, "line\nmore\nnext\n");
}

// `diagnose | head -3`: once the terminal side's reader has gone, it is not written again and
// the log keeps receiving every piece.
TEST(TeeWriterTest, ADestinationWhoseReaderHasGoneIsLeftAlone) {
  StringWriter terminal;
  StringWriter log;
  TeeWriter tee({&terminal, &log});
  terminal.fail_with = vantlib::Error::FromErrno(EPIPE);
  EXPECT_EQ(tee.Write("one\n").err.SystemCode(), EPIPE);
  terminal.fail_with = {};
  // The terminal could take data again by now, yet it is skipped, and skipping it is not an error:
  // the call succeeds.
  EXPECT_FALSE(tee.Write("two\n").err);
  EXPECT_EQ(terminal.writes, 0);
  EXPECT_EQ(log.data, "one\ntwo\n");
}

TEST(TeeWriterTest, ErrorOfTheLogSideLeavesStandardOutputWritten) {
  StringWriter terminal;
  StringWriter file;
  ColorStripWriter strip(ColorSequencePattern(), file);
  TeeWriter tee({&terminal, &strip});
  file.fail_with = vantlib::Error::New("no space left on device");
  // Nothing is left after stripping, but the empty write still reaches the file, so its error
  // comes back through the tee. The terminal gets the sequence all the same.
  EXPECT_TRUE(tee.Write("\x1b[32m").err);
  file.fail_with = {};
  // The earlier error was not EPIPE, so the log side is tried again and receives this line.
  EXPECT_FALSE(tee.Write("next\n").err);
  EXPECT_EQ(terminal.data, "\x1b[32mnext\n");
  EXPECT_EQ(file.data, "next\n");
}

}  // namespace
}  // namespace corvanta::diagnose
