/*
 * Feeds ParsePlist with XML, binary and text property lists and checks either the values it
 * returns or the error it gives. Tests of accepted input hand the result and a list of Want
 * records to ExpectValues, except where the comparison has to be looser (a string with a NUL) or
 * stricter (the bits of negative integers). Tests of refused input check only that an error is
 * set, or, for oversized and deeply nested lists, which message it carries, since the message
 * shows what stopped the parse. The tests share nothing but constants, so they can run in any
 * order.
 */
#include "vantlib/plist/plist.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/hostile_plists.h"
#include "vantlib/plist/plist_bounds.h"

namespace vantlib::plist {
namespace {

using corvanta::testing::XmlPlist;

// {"AgentID": "agent-1", "Count": 42, "Negative": -5, "Flag": true} in binary form (written by
// Python's plistlib).
const unsigned char kBinary[] = {
    0x62, 0x70, 0x6c, 0x69, 0x73, 0x74, 0x30, 0x30, 0xd4, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x57,
    0x41, 0x67, 0x65, 0x6e, 0x74, 0x49, 0x44, 0x55, 0x43, 0x6f, 0x75, 0x6e, 0x74, 0x58, 0x4e, 0x65, 0x67, 0x61,
    0x74, 0x69, 0x76, 0x65, 0x54, 0x46, 0x6c, 0x61, 0x67, 0x57, 0x61, 0x67, 0x65, 0x6e, 0x74, 0x2d, 0x31, 0x10,
    0x2a, 0x13, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfb, 0x09, 0x08, 0x11, 0x19, 0x1f, 0x28, 0x2d, 0x35,
    0x37, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x41};

// Every key the tests below read.
const std::vector<std::string> kKeys = {"AgentID", "AccountKey", "Count", "Negative", "Flag",
                                        "When",    "Ratio",      "Blob",  "List",     "Map"};

// One entry the result must hold. The text is compared for every kind, so it stays empty for
// anything but a string, while the number counts only when the kind is kUnsigned.
struct Want {
  std::string key;
  PlistKind kind;
  std::string text;
  uint64_t number;
};

// Checks that each wanted entry is present and equal. Extra entries in the result go unnoticed, so
// a test that must prove a key absent needs its own check. The ASSERT lines return from this
// helper alone: the first missing key ends the comparison, but the calling test carries on after
// the call.
void ExpectValues(const Expected<PlistDict>& result, const std::vector<Want>& expected) {
  ASSERT_FALSE(result.err) << result.err.message();
  for (const Want& e : expected) {
    SCOPED_TRACE(e.key);
    auto it = result.value.find(e.key);
    ASSERT_NE(it, result.value.end());
    // Comparing the names instead of the enum values makes a failure print which kinds were mixed
    // up.
    EXPECT_EQ(PlistTypeName(it->second.kind), PlistTypeName(e.kind));
    EXPECT_EQ(it->second.text, e.text);
    // A negative integer is checked here by kind alone; its stored bits are covered by
    // IntegersAtTheLimits.
    if (e.kind == PlistKind::kUnsigned) {
      EXPECT_EQ(it->second.number, e.number);
    }
  }
}

// Has one entry for each kind that a Want can name in this file, and the largest integer that
// still fits a signed 64-bit number, 2^63 - 1.
TEST(PlistTest, XmlValuesByKind) {
  Expected<PlistDict> result = ParsePlist(XmlPlist("<key>AgentID</key><string>agent-1</string>"
                                                   "<key>Count</key><integer>9223372036854775807</integer>"
                                                   "<key>Negative</key><integer>-5</integer>"
                                                   "<key>Flag</key><true/>"
                                                   "<key>When</key><date>2024-01-02T03:04:05Z</date>"
                                                   "<key>Ratio</key><real>1.5</real>"
                                                   "<key>Blob</key><data>AAEC</data>"
                                                   "<key>List</key><array/>"
                                                   "<key>Map</key><dict/>"),
                                          kKeys);
  // Dates, reals, data and containers are expected with empty text: a caller learns that Blob is
  // data, for example, but its text does not hold the decoded bytes. The 0 beside Negative is not
  // compared.
  ExpectValues(result, {{"AgentID", PlistKind::kString, "agent-1", 0},
                        {"Count", PlistKind::kUnsigned, "", 9223372036854775807u},
                        {"Negative", PlistKind::kSigned, "", 0},
                        {"Flag", PlistKind::kBool, "", 0},
                        {"When", PlistKind::kDate, "", 0},
                        {"Ratio", PlistKind::kReal, "", 0},
                        {"Blob", PlistKind::kData, "", 0},
                        {"List", PlistKind::kArray, "", 0},
                        {"Map", PlistKind::kDict, "", 0}});
}

TEST(PlistTest, BinaryValues) {
  // The length is passed explicitly because the bytes contain zeros; building the view from the
  // pointer alone would end it at the first one.
  Expected<PlistDict> result =
      ParsePlist(std::string_view(reinterpret_cast<const char*>(kBinary), sizeof kBinary), kKeys);
  ExpectValues(result, {{"AgentID", PlistKind::kString, "agent-1", 0},
                        {"Count", PlistKind::kUnsigned, "", 42},
                        {"Negative", PlistKind::kSigned, "", 0},
                        {"Flag", PlistKind::kBool, "", 0}});
}

// {"AgentID": "a\0b"}: a string with a NUL byte inside, which the library's plain string
// getter would abort on.
const unsigned char kBinaryStringWithNul[] = {
    0x62, 0x70, 0x6c, 0x69, 0x73, 0x74, 0x30, 0x30, 0xd1, 0x01, 0x02, 0x57, 0x41, 0x67, 0x65,
    0x6e, 0x74, 0x49, 0x44, 0x53, 0x61, 0x00, 0x62, 0x08, 0x0b, 0x13, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x17};

TEST(PlistTest, BinaryStringWithNulIsReadNotAborted) {
  Expected<PlistDict> result = ParsePlist(
      std::string_view(reinterpret_cast<const char*>(kBinaryStringWithNul), sizeof kBinaryStringWithNul), kKeys);
  ASSERT_FALSE(result.err) << result.err.message();
  // Checked before the at() calls below, which would throw on a missing key instead of giving a
  // readable failure.
  ASSERT_EQ(result.value.count("AgentID"), 1u);
  EXPECT_EQ(result.value.at("AgentID").kind, PlistKind::kString);
  // Only the start of the text is fixed, so both "a" and the full three bytes pass. Reaching this
  // line at all is the main point, since an abort would end the whole test program.
  EXPECT_TRUE(result.value.at("AgentID").text.starts_with("a"));
}

// {"AgentID": "agent-1", "A\0B": 1}: a key with a NUL byte inside, which the library aborts on
// when asked for its text.
const unsigned char kBinaryKeyWithNul[] = {
    0x62, 0x70, 0x6c, 0x69, 0x73, 0x74, 0x30, 0x30, 0xd2, 0x01, 0x02, 0x03, 0x04, 0x57, 0x41, 0x67, 0x65, 0x6e,
    0x74, 0x49, 0x44, 0x53, 0x41, 0x00, 0x42, 0x57, 0x61, 0x67, 0x65, 0x6e, 0x74, 0x2d, 0x31, 0x10, 0x01, 0x08,
    0x0d, 0x15, 0x19, 0x21, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x23};

TEST(PlistTest, BinaryKeyWithNulDoesNotAbort) {
  Expected<PlistDict> result = ParsePlist(
      std::string_view(reinterpret_cast<const char*>(kBinaryKeyWithNul), sizeof kBinaryKeyWithNul), kKeys);
  // The ordinary entry must survive beside the odd key. Nothing is asserted about the odd key
  // itself, as ExpectValues ignores entries it was not asked for.
  ExpectValues(result, {{"AgentID", PlistKind::kString, "agent-1", 0}});
}

TEST(PlistTest, TextValues) {
  // Covers a line comment before the dictionary, a block comment between entries, escaped quotes,
  // a bare string with a hyphen, a blank inside data, and an array with nested containers and a
  // trailing comma. The doubled backslashes are for C++: the parser sees \"1\" and \n, and has to
  // turn them into quotes and a line feed.
  Expected<PlistDict> result = ParsePlist(
      "// agent configuration\n"
      "{\n"
      "  AgentID = \"agent \\\"1\\\"\\n\";\n"
      "  AccountKey = acct-42;\n"
      "  Blob = <0001 02ff>;\n"
      "  /* nested */ List = (a, \"b\", (c), {x = y;},);\n"
      "  Map = { inner = value; };\n"
      "}\n",
      kKeys);
  ExpectValues(result, {{"AgentID", PlistKind::kString, "agent \"1\"\n", 0},
                        {"AccountKey", PlistKind::kString, "acct-42", 0},
                        {"Blob", PlistKind::kData, "", 0},
                        {"List", PlistKind::kArray, "", 0},
                        {"Map", PlistKind::kDict, "", 0}});
}

// A CFNumber, and so the binary form, keeps an integer of 2^63 or more in 16 bytes, where its
// sign tells it from a negative one of 8.
TEST(PlistTest, IntegersAtTheLimits) {
  // Builds a binary list with the single entry Count, whose value is the given raw object: a
  // marker byte followed by the integer's big-endian bytes. Key and value are added first because
  // the dictionary refers to them by the numbers the writer returned.
  auto binary = [](std::string integer) {
    corvanta::testing::BinaryPlistWriter writer;
    const uint64_t key = writer.Ascii("Count");
    const uint64_t value = writer.Raw(std::move(integer));
    return writer.Finish(writer.Dict({{key, value}}));
  };
  const std::string ones(8, '\xff');
  // Made with a count because a string built from a literal stops at the first NUL, which would
  // leave it empty.
  const std::string zeros(8, '\0');
  // Here the number is compared for negative values too, as the two's complement bits: -1 is
  // expected as all ones and the int64 minimum as 2^63. Those are the same bits as the unsigned
  // maximum and unsigned 2^63, so the kind is the only thing that tells each pair apart, and both
  // fields must be checked.
  struct Case {
    const char* name;
    std::string content;
    PlistKind kind;
    uint64_t number;
  } cases[] = {
      {"XML 0", XmlPlist("<key>Count</key><integer>0</integer>"), PlistKind::kUnsigned, 0},
      {"XML int64 maximum", XmlPlist("<key>Count</key><integer>9223372036854775807</integer>"),
       PlistKind::kUnsigned, 9223372036854775807u},
      {"XML 2^63", XmlPlist("<key>Count</key><integer>9223372036854775808</integer>"), PlistKind::kUnsigned,
       uint64_t{1} << 63},
      {"XML uint64 maximum", XmlPlist("<key>Count</key><integer>18446744073709551615</integer>"),
       PlistKind::kUnsigned, ~uint64_t{0}},
      {"XML -1", XmlPlist("<key>Count</key><integer>-1</integer>"), PlistKind::kSigned, ~uint64_t{0}},
      {"XML int64 minimum", XmlPlist("<key>Count</key><integer>-9223372036854775808</integer>"),
       PlistKind::kSigned, uint64_t{1} << 63},
      {"binary -1 in 8 bytes", binary("\x13" + ones), PlistKind::kSigned, ~uint64_t{0}},
      {"binary uint64 maximum in 16 bytes", binary("\x14" + zeros + ones), PlistKind::kUnsigned, ~uint64_t{0}},
      {"binary 2^63 in 16 bytes", binary("\x14" + zeros + "\x80" + std::string(7, '\0')), PlistKind::kUnsigned,
       uint64_t{1} << 63},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Expected<PlistDict> result = ParsePlist(c.content, {"Count"});
    ASSERT_FALSE(result.err) << result.err.message();
    ASSERT_EQ(result.value.count("Count"), 1u);
    EXPECT_EQ(PlistTypeName(result.value.at("Count").kind), PlistTypeName(c.kind));
    EXPECT_EQ(result.value.at("Count").number, c.number);
  }
}

TEST(PlistTest, RefusesWhatIsNotADictionary) {
  // The inputs fail for different reasons: no content, no opening brace, an unclosed string, text
  // after the closing brace, an integer with letters behind it, a valid list whose top level is an
  // array, and cut-off binary and XML. For the run of 100,000 braces, the text reader already
  // stops at the second one, because a key has to follow the first.
  for (const std::string& content : {
           std::string(""),
           std::string("this is not a property list"),
           std::string("{ AgentID = \"unterminated; }"),
           std::string("{ AgentID = x; } trailing"),
           std::string("{ AgentID = <*I12abc>; }"),
           std::string("( a, b )"),
           std::string("bplist00 truncated"),
           XmlPlist("<key>AgentID</key><string>x</string>").substr(0, 60),
           std::string("<?xml version=\"1.0\"?><plist><array/></plist>"),
           std::string(100000, '{'),
       }) {
    // The trace is cut to 40 characters so that a failure on the longest input does not flood the
    // log.
    SCOPED_TRACE(content.substr(0, 40));
    EXPECT_TRUE(ParsePlist(content, kKeys).err);
  }
}

// Each input holds the same single entry, so a case passes only if its form was recognised. The
// last three go the other way: they are text lists, two of them with XML markup inside a comment,
// and a plain search for "<plist" or "<?xml" would take those for XML.
TEST(PlistTest, XmlIsRecognisedWhateverPrecedesItsFirstElement) {
  const std::string entry = "<key>AgentID</key><string>agent-1</string>";
  const std::string plist = "<plist version=\"1.0\"><dict>" + entry + "</dict></plist>\n";
  const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    const char* name;
    std::string content;
  } cases[] = {
      {"declaration", declaration + plist},
      {"blank lines first", "\n\n  \t" + declaration + plist},
      {"byte-order mark", bom + declaration + plist},
      {"byte-order mark and blanks", bom + "\r\n " + plist},
      {"comment first", "<!-- managed by the agent -->\n" + declaration + plist},
      {"comment before the document type", "<!-- x -->\n<!DOCTYPE plist>\n" + plist},
      {"the element alone", plist},
      {"text form after a line comment", "// <plist>\n{ AgentID = agent-1; }"},
      {"text form after a block comment", "/* <?xml ?> */ { AgentID = \"agent-1\"; }"},
      {"text form with a byte-order mark", bom + "{ AgentID = agent-1; }"},
  };
  // The text reader does not count a byte-order mark as blank, so the text case with a mark passes
  // only if the mark is gone before that reader starts.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Expected<PlistDict> result = ParsePlist(c.content, kKeys);
    ExpectValues(result, {{"AgentID", PlistKind::kString, "agent-1", 0}});
  }
}

// Each of these takes the library seconds, a stack overflow or gigabytes; the bounds refuse
// them first, as their errors (which the library never gives) show.
TEST(PlistTest, HostileListsAreRefusedBeforeTheyAreParsed) {
  using corvanta::testing::NestedBinaryPlist;
  using corvanta::testing::NestedXmlPlist;
  using corvanta::testing::SharedBinaryPlist;
  // The cases are paired around the size limit. 200,000 XML levels are refused for their size,
  // while 15,000 levels fit and must be caught by the depth bound instead; the two nested binary
  // lists work the same way. A change to the limit can therefore move a case to another error.
  struct Case {
    const char* name;
    std::string content;
    std::string error;
  } cases[] = {
      {"XML 200,000 levels deep", NestedXmlPlist(200000), "property list larger than 262144 bytes"},
      {"XML 15,000 levels deep", NestedXmlPlist(15000), "XML property list nested deeper than 32 levels"},
      {"XML dictionary of 5,000 keys", XmlPlist([] {
         std::string entries;
         for (int i = 0; i < 5000; ++i) entries += "<key>k" + std::to_string(i) + "</key><true/>";
         return entries;
       }()),
       "XML property list holds more than 4096 values"},
      {"binary 50,000 levels deep", NestedBinaryPlist(50000), "property list larger than 262144 bytes"},
      {"binary 30,000 levels deep", NestedBinaryPlist(30000), "binary property list nested deeper than 32 levels"},
      {"binary with 2^30 uses of one object", SharedBinaryPlist(30),
       "binary property list holds more than 4096 values"},
      {"text 33 levels deep",
       [] {
         // ReadDocument opens the outermost dictionary at depth 1, so the innermost of these is
         // read at depth 33, one more than the 32 levels allowed. The list is otherwise well
         // formed, which leaves depth as the only reason to refuse it.
         std::string text;
         for (int i = 0; i < 33; ++i) text = "{ a = " + text;
         text += "x";
         for (int i = 0; i < 33; ++i) text += "; }";
         return text;
       }(),
       "text property list: nesting too deep"},
      {"more than the size limit",
       XmlPlist("<key>AgentID</key><string>" + std::string(kMaxPlistBytes, 'a') + "</string>"),
       "property list larger than 262144 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Expected<PlistDict> result = ParsePlist(c.content, kKeys);
    // Only the beginning is compared, because the text reader adds " at offset N" to its messages.
    EXPECT_EQ(result.err.message().substr(0, c.error.size()), c.error);
    // A refused list must not hand back the entries read before the failure.
    EXPECT_TRUE(result.value.empty());
  }
}

}  // namespace
}  // namespace vantlib::plist
