/*
 * Checks ParseFingerprints on documents it accepts, documents it rejects, and the wording of its
 * errors. The first two groups are parameterized, so each document runs as a test of its own. The
 * message tests call the parser directly and also cover the escaping of bytes quoted from the
 * body.
 */
#include "app/diagnose/fingerprints.h"

#include <gtest/gtest.h>

#include "vantlib/base/text_forms.h"

namespace corvanta::diagnose {
namespace {

struct ParseCase {
  const char* name;
  std::string body;
  std::vector<Fingerprint> expected;
};

// Named by its case only: the default prints the bytes of the whole struct.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class FingerprintParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(FingerprintParseTest, Reads) {
  vantlib::Expected<std::vector<Fingerprint>> list = ParseFingerprints(GetParam().body);
  // The message is streamed so that a refused document shows the parser's reason in the test
  // output.
  EXPECT_FALSE(list.err) << list.err.message();
  EXPECT_EQ(list.value, GetParam().expected);
}

// The lambda at the end turns each case name into part of the test name, so names must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Documents, FingerprintParseTest,
    ::testing::Values(
        ParseCase{"empty_array", "[]", {}}, ParseCase{"null", "null", {}},
        ParseCase{"null_with_blanks", " \n null \n", {}},
        ParseCase{"two_entries",
                  R"([{"domain":"a.test","fp":"11"},{"domain":"b.test","fp":"22"}])",
                  {{"a.test", "11"}, {"b.test", "22"}}},
        ParseCase{"names_without_case", R"([{"DOMAIN":"a.test","Fp":"11"}])", {{"a.test", "11"}}},
        ParseCase{"extra_members_dropped",
                  R"([{"domain":"a.test","fp":"11","expires":"2030-01-01","n":[1,{"x":2}]}])",
                  {{"a.test", "11"}}},
        ParseCase{"missing_member_empty", R"([{"fp":"11"}])", {{"", "11"}}},
        ParseCase{"null_member_empty", R"([{"domain":null,"fp":"11"}])", {{"", "11"}}},
        ParseCase{"null_element_empty_entry", R"([null,{"domain":"a.test"}])", {{"", ""}, {"a.test", ""}}},
        ParseCase{"later_member_wins", R"([{"domain":"a.test","Domain":"b.test"}])", {{"b.test", ""}}}),
    [](const auto& info) { return std::string(info.param.name); });

class FingerprintRejectTest : public ::testing::TestWithParam<std::string> {};

TEST_P(FingerprintRejectTest, FailsWithAnEmptyList) {
  vantlib::Expected<std::vector<Fingerprint>> list = ParseFingerprints(GetParam());
  // An error must come with a message and no entries, even when earlier elements were read well.
  EXPECT_TRUE(list.err);
  EXPECT_FALSE(list.err.message().empty());
  EXPECT_TRUE(list.value.empty());
}

// The inputs cover a top level that is no array, blank bodies, wrong element and member types,
// trailing text and cut-off documents. 1e999 is too large for a double, which the parser reports
// as out of range and not as a syntax error, so it relies on the catch of the common base
// exception.
INSTANTIATE_TEST_SUITE_P(Documents, FingerprintRejectTest,
                         ::testing::Values("{}", R"("text")", "1", "true", "", "   ", "[1]", "[[]]", R"(["a"])",
                                           R"([{"domain":1}])", R"([{"fp":true}])", R"([{"fp":["x"]}])", "[1e999]",
                                           "[] x", "[]]", "[", R"([{"domain":"a"})", R"([{"domain":"a"},])"));

TEST(FingerprintParseMessages, NameTheProblem) {
  EXPECT_EQ(ParseFingerprints("{}").err.message(), "cannot unmarshal object into a list of fingerprints");
  // Positions count from zero: the empty object is fingerprint 0 and reads without error, so the
  // number 7 is reported for fingerprint 1.
  EXPECT_EQ(ParseFingerprints(R"([{},{"fp":7}])").err.message(),
            "cannot unmarshal number into field \"fp\" of fingerprint 1");
  EXPECT_EQ(ParseFingerprints("[true]").err.message(), "cannot unmarshal bool into fingerprint 0");
  // Syntax errors keep the parser's reason without its internal tag.
  EXPECT_EQ(ParseFingerprints("").err.message().rfind("parse error", 0), 0u)
      << ParseFingerprints("").err.message();
}

// The parser's message quotes the bytes it stopped at, and the server chose them.
TEST(FingerprintParseMessages, ServerBytesAreShownEscaped) {
  // The body literals are split after the escapes because a hex escape takes in every hex digit
  // that follows: \x9b followed directly by 31m would read as one longer escape.
  struct Case {
    std::string body;
    std::string shown;
  } cases[] = {
      {"[\"\xc2\x9b"
       "31m",
       "'\"\\u009b31m'"},
      {"[\"\xc2\x9d"
       "0;title",
       "'\"\\u009d0;title'"},
      {"[\"\xe2\x80\xae"
       "txt.exe",
       "'\"\\u202etxt.exe'"},
      {"[\xff]", "'[\\xff'"},
  };
  for (const auto& c : cases) {
    std::string message = ParseFingerprints(c.body).err.message();
    EXPECT_NE(message.find("last read: " + c.shown), std::string::npos) << message;
    // Escaping the message once more must change nothing, which shows that no raw control byte is
    // left anywhere in it.
    EXPECT_EQ(vantlib::text::Printable(message), message);
  }
}

}  // namespace
}  // namespace corvanta::diagnose
