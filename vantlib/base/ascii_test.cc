#include "vantlib/base/ascii.h"

#include <gtest/gtest.h>

namespace vantlib::ascii {
namespace {

// Only ASCII letters change case: UTF-8 and Latin-1 bytes stay as they are, whatever the
// locale, so a host or header name is never altered outside ASCII.
TEST(AsciiTest, CaseChangesOnlyAsciiLetters) {
  EXPECT_EQ(ToLower("HTTPS_Proxy-\xc3\x89\xc9@[`{"), "https_proxy-\xc3\x89\xc9@[`{");
  EXPECT_EQ(ToUpper("no_proxy \xc3\xa9\xe9"), "NO_PROXY \xc3\xa9\xe9");
  EXPECT_EQ(LowerFirst("Connection refused"), "connection refused");
  EXPECT_EQ(LowerFirst(""), "");
}

TEST(AsciiTest, EqualFold) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  for (const Case& c : {Case{"Domain", "dOMAIN", true}, Case{"fp", "FP", true}, Case{"fp", "fpx", false},
                        Case{"", "", true}, Case{"\xc3\xa9", "\xc3\x89", false}, Case{"a@", "A`", false}}) {
    EXPECT_EQ(EqualFold(c.a, c.b), c.equal) << c.a << " / " << c.b;
  }
}

}  // namespace
}  // namespace vantlib::ascii
