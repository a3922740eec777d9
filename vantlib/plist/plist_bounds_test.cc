/*
 * Runs the XML and binary bounds checks over tables of small documents, each paired with the start
 * of the error it must give, or with nothing when it must pass. XML cases are mostly literal text;
 * binary ones are built object by object, with references that are indices in writing order, so an
 * object can point at one not yet written. Cases sit on both sides of the depth limit in each
 * form, and malformed input covers the structural refusals. A separate test covers an object whose
 * first use is shallow enough and whose second is not.
 */
#include "vantlib/plist/plist_bounds.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/hostile_plists.h"

namespace vantlib::plist {
namespace {

using corvanta::testing::BinaryPlistWriter;
using corvanta::testing::NestedBinaryPlist;
using corvanta::testing::NestedXmlPlist;
using corvanta::testing::SharedBinaryPlist;
using corvanta::testing::XmlPlist;

// The limits are spelled out as numbers, not taken from kMaxPlistDepth and kMaxPlistValues, so
// changing either constant fails these tests until the texts follow.
const std::string kTooDeepXml = "XML property list nested deeper than 32 levels";
const std::string kTooManyXml = "XML property list holds more than 4096 values";
const std::string kTooDeepBinary = "binary property list nested deeper than 32 levels";
const std::string kTooManyBinary = "binary property list holds more than 4096 values";

std::string Repeat(const std::string& part, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += part;
  return text;
}

struct Case {
  const char* name;
  std::string content;
  std::string error;  // empty: accepted; else the start of the error message
};

// Compares only the first c.error.size() characters, because structural XML errors end in " at
// offset N", which the tables leave out. The EXPECT checks let the remaining cases run after a
// failure, and the trace names the case that failed.
void ExpectCases(const std::vector<Case>& cases, Error (*check)(std::string_view)) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Error err = check(c.content);
    if (c.error.empty()) {
      EXPECT_FALSE(err) << err.message();
    } else {
      EXPECT_EQ(err.message().substr(0, c.error.size()), c.error);
    }
  }
}

TEST(XmlPlistBoundsTest, AcceptsOrdinaryDocumentsAndRefusesDeepWideOrAmbiguousOnes) {
  // 31 arrays inside <plist>: 32 levels with the <plist> element.
  const std::string deepest = NestedXmlPlist(32);
  // Value counts include the wrappers: <plist>, <array> and 4094 <true/> make 4096, and one more
  // is refused. An empty element is checked for depth before it is known to close itself, so
  // <true/> under 32 open elements is level 33. Cases refused for depth may leave elements
  // unclosed, since the check stops at the first tag too deep. The DTD subset holding "<!ENTITY"
  // fails on its '<' while the tag's end is sought, before the search for '['; the blank subset "[
  // ]" gets as far as that search.
  std::vector<Case> cases = {
      {"agent configuration",
       XmlPlist("<key>AgentID</key><string>a &lt;b&gt; &amp; c</string>\n"
                "<key>Nested</key><dict><key>x</key><array><true/><integer>1</integer></array></dict>\n"),
       ""},
      {"comment and blank first", "\n <!-- written by hand -->\n" + XmlPlist(""), ""},
      {"comments inside text", XmlPlist("<key>A<!-- - -->B</key><string>x</string>"), ""},
      {"closing tags inside a comment count for nothing",
       "<plist>" + Repeat("<array><!-- </array> -->", 32) + Repeat("</array>", 32) + "</plist>", kTooDeepXml},
      {"CDATA holds markup as text", XmlPlist("<key>A</key><string><![CDATA[</string></dict><dict>]]></string>"),
       ""},
      {"32 levels", deepest, ""},
      {"33 levels", NestedXmlPlist(33), kTooDeepXml},
      {"33 levels ending in an empty element", "<plist>" + Repeat("<array>", 31) + "<true/>", kTooDeepXml},
      {"200,000 levels", NestedXmlPlist(200000), kTooDeepXml},
      {"4096 values", "<plist><array>" + Repeat("<true/>", 4094) + "</array></plist>", ""},
      {"4097 values", "<plist><array>" + Repeat("<true/>", 4095) + "</array></plist>", kTooManyXml},
      {"a comment some readers end sooner", "<plist><!-->" + Repeat("<array>", 40) + "--></plist>",
       "XML property list: malformed comment"},
      {"a comment with -- inside", "<plist><!-- a -- b --></plist>", "XML property list: \"--\" inside a comment"},
      {"an internal DTD subset", "<!DOCTYPE plist [<!ENTITY a \"<array>\">]><plist>&a;</plist>",
       "XML property list: '<' inside a tag"},
      {"an internal subset without markup", "<!DOCTYPE plist [ ]><plist/>",
       "XML property list: DOCTYPE with an internal subset"},
      {"'>' in a quoted attribute", "<plist version=\"></plist>\">" + Repeat("<array>", 40),
       "XML property list: '>' inside a quoted value"},
      {"'<' inside a tag", "<plist <array>>", "XML property list: '<' inside a tag"},
      {"a processing instruction closed by '>' alone", "<?xml version='1.0'><plist/>",
       "XML property list: malformed processing instruction"},
      {"an end tag that does not match", "<plist><array></dict></plist>",
       "XML property list: end tag </dict> does not match"},
      {"an unclosed element", "<plist><dict>", "XML property list: element <dict> is not closed"},
      {"other declarations", "<!ENTITY a 'b'><plist/>", "XML property list: unsupported markup"},
  };
  ExpectCases(cases, CheckXmlPlistBounds);
}

// A dictionary {"AgentID": "agent-1", "List": [true, true]} as a real writer lays it out.
std::string SmallBinary() {
  BinaryPlistWriter writer;
  // Object 0 refers ahead to objects 1 to 5, so the order of the writes below must not change.
  // Both entries of the array are object 5, which makes it a shared leaf.
  uint64_t dict = writer.Dict({{1, 2}, {3, 4}});
  writer.Ascii("AgentID");
  writer.Ascii("agent-1");
  writer.Ascii("List");
  writer.Array({5, 5});
  writer.True();
  return writer.Finish(dict);
}

// A chain of 16 arrays (17 levels with its leaf) used twice: at level 2, and below a chain
// of 17 arrays, at level 19, where it reaches level 35.
std::string SharedAtTwoLevels() {
  BinaryPlistWriter writer;
  // Object 0 holds the shared chain, objects 1 to 17, and the longer chain that starts at 18.
  // Listing 1 first has the shared chain walked and recorded at level 2 before its deeper use is
  // met.
  writer.Array({1, 18});
  for (int i = 0; i < 16; ++i) writer.Array({writer.Next() + 1});
  writer.True();
  // Objects 18 to 34, where the last one points back to object 1 instead of onward.
  for (int i = 0; i < 17; ++i) writer.Array({i < 16 ? writer.Next() + 1 : 1});
  return writer.Finish(0);
}

TEST(BinaryPlistBoundsTest, WalksEachObjectOnceAndCountsEachUse) {
  // Objects 0 and 1 refer to each other, so the walk comes back to object 0 while it is still
  // being visited.
  BinaryPlistWriter cycle;
  cycle.Array({1});
  cycle.Array({0});
  BinaryPlistWriter dangling;
  dangling.Array({7});
  BinaryPlistWriter huge;  // an array of 2^63 - 1 references
  // 0xAF is an array whose size follows as an integer, and 0x13 gives that integer 2^3 = 8 bytes.
  // The check divides the room left by the reference size, so a count this large is refused
  // without overflowing a product.
  huge.Raw(std::string("\xAF\x13\x7f\xff\xff\xff\xff\xff\xff\xff", 10));
  BinaryPlistWriter odd_size;  // a size that is no integer object
  // The explicit length keeps the trailing NUL, which a plain literal would drop.
  odd_size.Raw(std::string("\xAF\x23\x00", 3));
  std::string small = SmallBinary();
  std::string bad_table = small;
  // The last eight bytes of the trailer hold the table's position, high byte first, so this
  // changes its lowest byte.
  bad_table[bad_table.size() - 1] = '\x7f';  // the offset table starts past its end

  std::vector<Case> cases = {
      {"a small dictionary", small, ""},
      {"32 levels", NestedBinaryPlist(31), ""},
      {"33 levels", NestedBinaryPlist(32), kTooDeepBinary},
      {"50,000 levels", NestedBinaryPlist(50000), kTooDeepBinary},
      {"11 levels of doubled references: 4095 values", SharedBinaryPlist(11), ""},
      {"12 levels of doubled references: 8191 values", SharedBinaryPlist(12), kTooManyBinary},
      {"30 levels of doubled references: a billion values", SharedBinaryPlist(30), kTooManyBinary},
      {"a reference cycle", cycle.Finish(0), "binary property list: reference cycle"},
      {"a reference to a missing object", dangling.Finish(0),
       "binary property list: reference to a missing object"},
      {"an offset table outside the file", bad_table, "binary property list: bad offset table"},
      {"a truncated file", small.substr(0, 30), "binary property list: truncated"},
      {"a container larger than the file", huge.Finish(0), "binary property list: container outside the file"},
      {"a container size of another type", odd_size.Finish(0), "binary property list: bad container size"},
  };
  ExpectCases(cases, CheckBinaryPlistBounds);
}

TEST(BinaryPlistBoundsTest, ASharedObjectCountsAtItsDeepestUse) {
  // The second use meets a finished subtree and walks nothing: level 19 - 1 plus the 17 recorded
  // levels gives 35, above 32. Checking depth only on the first visit would let this list through.
  EXPECT_EQ(CheckBinaryPlistBounds(SharedAtTwoLevels()).message(), kTooDeepBinary);
}

}  // namespace
}  // namespace vantlib::plist
