#include "vantlib/base/text_forms.h"

#include <gtest/gtest.h>

namespace vantlib::text {
namespace {

TEST(TextFormsTest, Quote) {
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
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.out) << c.in;
}

TEST(TextFormsTest, QuoteChar) {
  EXPECT_EQ(QuoteChar('o'), "'o'");
  EXPECT_EQ(QuoteChar('\''), "'\\''");
  EXPECT_EQ(QuoteChar('"'), "'\"'");
}

TEST(TextFormsTest, WordLists) {
  EXPECT_EQ(WordList({}), "[]");
  EXPECT_EQ(WordList({"up", "loopback", "multicast"}), "[up loopback multicast]");
  EXPECT_EQ(BackquotedWordList({"nope"}), "[`nope`]");
  EXPECT_EQ(BackquotedWordList({"a", "b c"}), "[`a` `b c`]");
  EXPECT_EQ(BackquotedWordList({"x`y"}), "[\"x`y\"]");
}

TEST(TextFormsTest, ByteLists) {
  const uint8_t bytes[] = {0x01, 0xab, 0x00};
  EXPECT_EQ(HexByteList(bytes), "{0x1, 0xab, 0x0}");
  EXPECT_EQ(DecimalByteList(bytes), "[1 171 0]");
  EXPECT_EQ(HexByteList({}), "{}");
}

}  // namespace
}  // namespace vantlib::text
