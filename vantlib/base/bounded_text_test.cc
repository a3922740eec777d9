/*
 * Checks the cutting of whole strings and of streams against exact outputs, the byte count in the
 * note included. Tables of named cases cover the edges: empty input, odd limits, split characters
 * and line breaks next to the cut. The last test feeds one long stream in pieces of several sizes
 * and compares the results with each other.
 */
#include "vantlib/base/bounded_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantlib::text {
namespace {

// The limit counts only kept bytes, so an output with its note may be longer than the input. In
// the odd case, 5 / 2 gives 2 bytes at each end and 6 of the 10 are left out.
TEST(BoundedTextTest, KeepHeadAndTail) {
  struct Case {
    const char* name;
    std::string in;
    size_t limit;
    std::string out;
  } cases[] = {
      {"within the limit", "0123456789", 10, "0123456789"},
      {"empty", "", 0, ""},
      {"first and last halves", "0123456789abcdefghij", 8, "0123[... 12 bytes left out ...]ghij"},
      {"an odd limit keeps an even count", "0123456789", 5, "01[... 6 bytes left out ...]89"},
      // "é" is two bytes; neither cut splits it.
      {"no character is split",
       "ab\xc3\xa9"
       "cdefgh"
       "\xc3\xa9yz",
       6, "ab[... 10 bytes left out ...]yz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KeepHeadAndTail(c.in, c.limit), c.out);
  }
}

TEST(BoundedTextTest, CharStartAtOrBefore) {
  const std::string s =
      "a\xe2\x82\xac"
      "b";  // a, the euro sign (three bytes), b
  EXPECT_EQ(CharStartAtOrBefore(s, 0), 0u);
  // The euro sign fills positions 1 to 3, so 2 and 3 go back to 1, while 4 is already the start of
  // b.
  EXPECT_EQ(CharStartAtOrBefore(s, 1), 1u);
  EXPECT_EQ(CharStartAtOrBefore(s, 2), 1u);
  EXPECT_EQ(CharStartAtOrBefore(s, 3), 1u);
  EXPECT_EQ(CharStartAtOrBefore(s, 4), 4u);
  EXPECT_EQ(CharStartAtOrBefore(s, 99), s.size());
  // Stray continuation bytes are no character: at most three steps back.
  EXPECT_EQ(CharStartAtOrBefore(std::string(8, '\x80'), 6), 3u);
}

std::string Kept(size_t limit, const std::vector<std::string>& pieces) {
  TailKeeper keeper(limit);
  for (const auto& piece : pieces) keeper.Append(piece);
  return keeper.Take();
}

// In the partial line case, 22 bytes with limit 10 leave "e two\nend\n" in the buffer. The cut
// moves past the first line break, 4 bytes remain, and the note counts 22 - 4 = 18.
TEST(TailKeeperTest, KeepsTheEndFromALineStart) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    size_t limit;
    std::string out;
  } cases[] = {
      {"within the limit", {"one\n", "two\n"}, 8, "one\ntwo\n"},
      {"nothing", {}, 8, ""},
      {"the partial first line goes", {"line one\nline two\nend\n"}, 10, "[... 18 bytes left out ...]\nend\n"},
      {"the kept part starting a line", {"aaaa\nbbbb\n"}, 5, "[... 5 bytes left out ...]\nbbbb\n"},
      {"one long line is cut between characters",
       {"abcdefg\xc3\xa9xyz"},
       5,
       "[... 7 bytes left out ...]\n\xc3\xa9xyz"},
      {"a character cut in two goes whole", {"abcdefg\xc3\xa9xyz"}, 4, "[... 9 bytes left out ...]\nxyz"},
      {"a line break as the last byte is no line start", {"abcdefgh\n"}, 4, "[... 5 bytes left out ...]\nfgh\n"},
      {"many small pieces",
       {"1\n", "2\n", "3\n", "4\n", "5\n", "6\n", "7\n", "8\n"},
       3,
       "[... 14 bytes left out ...]\n8\n"},
      {"a piece longer than twice the limit",
       {"head\n", std::string(100, 'x') + "\nlast\n"},
       8,
       "[... 106 bytes left out ...]\nlast\n"},
      {"a line break right before what was kept",
       {"xxxx\n", "yyyy\n", "zz\n", "end\n"},
       4,
       "[... 13 bytes left out ...]\nend\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Kept(c.limit, c.pieces), c.out);
  }
}

// A stream far longer than the limit never makes the keeper hold more than twice the limit,
// and whatever the pieces' sizes, the same tail comes out.
TEST(TailKeeperTest, MemoryStaysBoundedWhateverThePieces) {
  std::string stream;
  for (int line = 0; line < 20000; ++line) stream += "hop " + std::to_string(line) + " * * *\n";
  const size_t limit = 1000;
  std::string expected;
  // 999 and 1000 lie on either side of the point where a piece alone fills the limit and nothing
  // held before is kept; 4096 and 65536 exceed even twice the limit.
  for (size_t piece_size : {1u, 7u, 999u, 1000u, 4096u, 65536u}) {
    SCOPED_TRACE(piece_size);
    TailKeeper keeper(limit);
    size_t most = 0;
    for (size_t at = 0; at < stream.size(); at += piece_size) {
      keeper.Append(std::string_view(stream).substr(at, piece_size));
      // The size is taken after every Append, because a check at the end alone would miss a peak
      // in between.
      most = std::max(most, keeper.View().size());
    }
    EXPECT_LE(most, 2 * limit);
    std::string out = keeper.Take();
    // The first piece size sets the expected text and the others must match it.
    if (expected.empty()) expected = out;
    EXPECT_EQ(out, expected);
  }
  EXPECT_TRUE(expected.starts_with("[... "));
  EXPECT_TRUE(expected.ends_with("hop 19999 * * *\n"));
  // The stream's full size has at least as many digits as the count really left out, so its note
  // is an upper bound; the 1 is the line break after the note.
  EXPECT_LE(expected.size(), limit + CutNote(stream.size()).size() + 1);
}

}  // namespace
}  // namespace vantlib::text
