/*
 * Compares the text forms with exact expected outputs, mostly from tables of inputs spelled as raw
 * bytes, so that malformed UTF-8 can be included. Invalid bytes, C1 controls and direction
 * overrides recur under Quote, Printable and the back-quoted list, because these share one
 * escaping routine. IsUtf8 and IsPrintable are also tested directly, around the limits where their
 * answers change.
 */
#include "vantlib/base/text_forms.h"

#include <gtest/gtest.h>

namespace vantlib::text {
namespace {

TEST(TextFormsTest, Quote) {
  // Some literals are split in two because a hex escape takes in every hex digit that follows:
  // "\x9b2J" written in one piece would be read as the single escape \x9b2.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"diagnos", "\"diagnos\""},
      {"", "\"\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"tab\tnl\n", "\"tab\\tnl\\n\""},
      {std::string("\x01\x7f", 2), "\"\\x01\\x7f\""},
      {"h\xc3\xa9", "\"h\xc3\xa9\""},  // printable UTF-8 kept
      {"\xff", "\"\\xff\""},           // invalid UTF-8 escaped
      {"\x1b]0;t\x07", "\"\\x1b]0;t\\a\""},
      {"\xc2\x9b"
       "2J",
       "\"\\u009b2J\""},  // C1 control sequence introducer
      {"a\xe2\x80\xae"
       "b",
       "\"a\\u202eb\""},                        // right-to-left override
      {"\xf3\xa0\x80\x81", "\"\\U000e0001\""},  // language tag
      {"\xe2\x80", "\"\\xe2\\x80\""},           // cut short
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.out) << c.in;
}

// Bytes a hostile peer sends to take over a terminal or to disguise what is shown.
TEST(TextFormsTest, PrintableEscapesEveryControl) {
  // An empty expectation means that the input comes back unchanged. The input with a NUL inside is
  // built with an explicit length, since a plain literal would end at the NUL.
  struct Case {
    std::string in, one_line, lines;
  } cases[] = {
      {"plain text, h\xc3\xa9, \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xf0\x9f\x98\x80", "", ""},  // kept
      {"C:\\dir \"q\" `b`", "", ""},  // backslashes and quotes kept
      {"\xc2\xa0nbsp", "", ""},
      {"hop\n\t1", "hop\\n\\t1", "hop\n\t1"},
      {"\x1b[2J\x1b]52;c;eA==\x07", "\\x1b[2J\\x1b]52;c;eA==\\a", "\\x1b[2J\\x1b]52;c;eA==\\a"},
      {"over\rwrite", "over\\rwrite", "over\\rwrite"},
      {std::string("nul\0del\x7f", 8), "nul\\x00del\\x7f", "nul\\x00del\\x7f"},
      {"\xc2\x80\xc2\x9b\xc2\x9d\xc2\x9f", "\\u0080\\u009b\\u009d\\u009f", "\\u0080\\u009b\\u009d\\u009f"},
      {"\x9b"
       "1m\x9d",
       "\\x9b1m\\x9d", "\\x9b1m\\x9d"},  // C1 as single bytes: not UTF-8
      {"gpj.\xe2\x80\xae"
       "exe",
       "gpj.\\u202eexe", "gpj.\\u202eexe"},
      {"\xe2\x81\xa6x\xe2\x81\xa9\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c", "\\u2066x\\u2069\\u200e\\u200f\\u061c",
       "\\u2066x\\u2069\\u200e\\u200f\\u061c"},
      {"zero\xe2\x80\x8bwidth\xef\xbb\xbf", "zero\\u200bwidth\\ufeff", "zero\\u200bwidth\\ufeff"},
      {"line\xe2\x80\xa8sep", "line\\u2028sep", "line\\u2028sep"},
      {"\xf3\xa0\x80\x81", "\\U000e0001", "\\U000e0001"},
      {"\xff\xc0\xaf\xed\xa0\x80", "\\xff\\xc0\\xaf\\xed\\xa0\\x80", "\\xff\\xc0\\xaf\\xed\\xa0\\x80"},
  };
  for (const auto& c : cases) {
    // Names the failing input in escaped form, so that the raw control bytes do not reach the
    // terminal.
    SCOPED_TRACE(Quote(c.in));
    std::string one_line = c.one_line.empty() ? c.in : c.one_line;
    std::string lines = c.lines.empty() ? c.in : c.lines;
    EXPECT_EQ(Printable(c.in), one_line);
    EXPECT_EQ(Printable(c.in, Layout::kLines), lines);
    // Showing a text twice over changes nothing more.
    EXPECT_EQ(Printable(one_line), one_line);
  }
}

TEST(TextFormsTest, IsPrintableAtTheEdgesOfEachRange) {
  // Pairs the first or last code of a range with its neighbour outside, which catches an
  // off-by-one in the table or the search. E0000 lies between two ranges and must stay printable.
  struct Case {
    char32_t code;
    bool printable;
  } cases[] = {
      {0x1F, false},   {0x20, true},     {0x7E, true},    {0x7F, false},   {0x9F, false},    {0xA0, true},
      {0xAD, false},   {0x5FF, true},    {0x600, false},  {0x605, false},  {0x200A, true},   {0x200B, false},
      {0x200F, false}, {0x2010, true},   {0x2028, false}, {0x2029, false}, {0x202A, false},  {0x202E, false},
      {0x202F, true},  {0x205F, true},   {0x2065, false}, {0x206F, false}, {0x2070, true},   {0xFEFF, false},
      {0xFFFC, true},  {0x1343F, false}, {0x13440, true}, {0xE0000, true}, {0xE0001, false}, {0xE007F, false},
      {0xE0080, true}, {0x1F600, true},
  };
  // The cast is needed because C++20 deletes the output of char32_t to a narrow stream.
  for (const auto& c : cases) EXPECT_EQ(IsPrintable(c.code), c.printable) << std::hex << uint32_t(c.code);
}

TEST(TextFormsTest, QuoteChar) {
  EXPECT_EQ(QuoteChar('o'), "'o'");
  EXPECT_EQ(QuoteChar('\''), "'\\''");
  // Only the enclosing kind of quote is escaped, so a double quote stands as it is here.
  EXPECT_EQ(QuoteChar('"'), "'\"'");
  EXPECT_EQ(QuoteChar(0x9B), "'\\u009b'");
  EXPECT_EQ(QuoteChar(0x202E), "'\\u202e'");
}

TEST(TextFormsTest, WordLists) {
  EXPECT_EQ(WordList({}), "[]");
  EXPECT_EQ(WordList({"up", "loopback", "multicast"}), "[up loopback multicast]");
  EXPECT_EQ(BackquotedWordList({"nope"}), "[`nope`]");
  EXPECT_EQ(BackquotedWordList({"a", "b c"}), "[`a` `b c`]");
  // A back quote cannot be escaped inside back quotes, so the word falls back to double quotes.
  EXPECT_EQ(BackquotedWordList({"x`y"}), "[\"x`y\"]");
  // The tab stays a raw tab, unlike in Quote, where it becomes \t.
  EXPECT_EQ(BackquotedWordList({"a\tb"}), "[`a\tb`]");
  EXPECT_EQ(BackquotedWordList({"a\xe2\x80\xae"
                                "b",
                                "\xc2\x9b", "\xff"}),
            "[\"a\\u202eb\" \"\\u009b\" \"\\xff\"]");
}

TEST(TextFormsTest, IsUtf8) {
  for (std::string_view utf8 : {"", "plain", "\u00e9\u20ac\U0001F600", "\U0010FFFF"})
    EXPECT_TRUE(IsUtf8(utf8)) << utf8;
  // In order: a byte that is never valid, a continuation byte without a lead, a sequence cut
  // short, an overlong form, a surrogate (D800) and a code point just above 10FFFF.
  for (std::string_view bad : {"\xff", "\x80", "a\xe2\x82", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80"}) {
    EXPECT_FALSE(IsUtf8(bad)) << Quote(bad);
  }
}

TEST(TextFormsTest, ByteLists) {
  const uint8_t bytes[] = {0x01, 0xab, 0x00};
  EXPECT_EQ(HexByteList(bytes), "{0x1, 0xab, 0x0}");
  EXPECT_EQ(DecimalByteList(bytes), "[1 171 0]");
  EXPECT_EQ(HexByteList({}), "{}");
}

}  // namespace
}  // namespace vantlib::text
