// The Mac's reader, run against the fake CoreFoundation: the values it makes of each kind of
// CF value, its errors, and that only what the bounds let through reaches Core Foundation.
#include "vantlib/plist/core_foundation_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/fake_frameworks.h"
#include "tests/support/hostile_plists.h"
#include "vantlib/plist/plist_bounds.h"

namespace vantlib::plist {
namespace {

using corvanta::testing::BinaryPlistWriter;
using corvanta::testing::FakeFrameworks;
using corvanta::testing::XmlPlist;

// The one key that the tests ask for; a value under another name must not be needed to find it.
const std::vector<std::string> kKeys = {"Value"};

// The element goes in as it stands, so it has to be well-formed XML already.
std::string XmlValue(const std::string& element) { return XmlPlist("<key>Value</key>" + element); }

// Takes an object already in its binary encoding, which allows kinds that XML has no element for,
// such as the UID.
std::string BinaryValue(std::string object) {
  BinaryPlistWriter writer;
  const uint64_t key = writer.Ascii("Value");
  // The writer returns a number for each object it stores; Dict joins key and value by these
  // numbers, so both must be stored first.
  const uint64_t value = writer.Raw(std::move(object));
  return writer.Finish(writer.Dict({{key, value}}));
}

// Each kind of value, as the platform's reader reads a list holding it and as the Mac's
// reader converts the CF value Core Foundation makes of it: the two agree, so the reports'
// metadata is the same on both.
TEST(CoreFoundationReaderTest, GivesTheValuesThePlatformReaderGives) {
  FakeFrameworks fakes;
  const PlistReader reader = NewCoreFoundationReader(FakeFrameworks::paths());
  // The first integer that int64 cannot hold, so FromNumber has to take its 128-bit path. It is
  // also the bit pattern of the int64 minimum, which is why that case expects the same number and
  // differs only in its kind.
  const uint64_t two_to_63 = uint64_t{1} << 63;
  struct Case {
    const char* name;
    std::string content;
    // A function rather than a finished object, so that the value is made after the Reset of its
    // own case.
    std::function<const void*()> cf_value;
    PlistValue value;
  } cases[] = {
      {"string",
       XmlValue("<string>agent-1</string>"),
       [&] { return fakes.String("agent-1"); },
       {PlistKind::kString, "agent-1", 0}},
      {"string outside ASCII",
       XmlValue("<string>\u00e9t\u00e9 \U0001F600</string>"),
       [&] { return fakes.String("\u00e9t\u00e9 \U0001F600"); },
       {PlistKind::kString, "\u00e9t\u00e9 \U0001F600", 0}},
      {"empty string",
       XmlValue("<string></string>"),
       [&] { return fakes.String(""); },
       {PlistKind::kString, "", 0}},
      {"integer 0",
       XmlValue("<integer>0</integer>"),
       [&] { return fakes.Signed(0); },
       {PlistKind::kUnsigned, "", 0}},
      {"int64 maximum",
       XmlValue("<integer>9223372036854775807</integer>"),
       [&] { return fakes.Signed(INT64_MAX); },
       {PlistKind::kUnsigned, "", 9223372036854775807u}},
      {"2^63",
       XmlValue("<integer>9223372036854775808</integer>"),
       [&] { return fakes.Unsigned(two_to_63); },
       {PlistKind::kUnsigned, "", two_to_63}},
      {"uint64 maximum",
       XmlValue("<integer>18446744073709551615</integer>"),
       [&] { return fakes.Unsigned(UINT64_MAX); },
       {PlistKind::kUnsigned, "", UINT64_MAX}},
      {"-1",
       XmlValue("<integer>-1</integer>"),
       [&] { return fakes.Signed(-1); },
       {PlistKind::kSigned, "", UINT64_MAX}},
      {"int64 minimum",
       XmlValue("<integer>-9223372036854775808</integer>"),
       [&] { return fakes.Signed(INT64_MIN); },
       {PlistKind::kSigned, "", two_to_63}},
      {"real", XmlValue("<real>1.5</real>"), [&] { return fakes.Real(1.5); }, {PlistKind::kReal, "", 0}},
      {"real without a fraction",
       XmlValue("<real>2</real>"),
       [&] { return fakes.Real(2.0); },
       {PlistKind::kReal, "", 0}},
      {"true", XmlValue("<true/>"), [&] { return fakes.Boolean(true); }, {PlistKind::kBool, "", 0}},
      {"false", XmlValue("<false/>"), [&] { return fakes.Boolean(false); }, {PlistKind::kBool, "", 0}},
      {"date",
       XmlValue("<date>2024-01-02T03:04:05Z</date>"),
       [&] { return fakes.Date(725943845); },
       {PlistKind::kDate, "", 0}},
      {"data",
       XmlValue("<data>AAEC</data>"),
       [&] { return fakes.Data(std::string("\0\1\2", 3)); },
       {PlistKind::kData, "", 0}},
      {"array of containers",
       XmlValue("<array><array/><dict/></array>"),
       [&] {
         // The inner containers do not show in the result: FromValue reports the outer kind and
         // does not descend.
         return fakes.Array({fakes.Array({}), fakes.Dictionary({})});
       },
       {PlistKind::kArray, "", 0}},
      {"dictionary of containers",
       XmlValue("<dict><key>a</key><array><string>x</string></array></dict>"),
       [&] {
         return fakes.Dictionary({{"a", fakes.Array({fakes.String("x")})}});
       },
       {PlistKind::kDict, "", 0}},
      // Only the binary form holds one; Core Foundation reads it as a keyed archiver's UID.
      {"UID", BinaryValue("\x80\x01"), [&] { return fakes.Uid(); }, {PlistKind::kUid, "", 0}},
  };
  // A failed ASSERT leaves only this lambda, so the loop goes on with the next reader or case.
  auto expect = [](const Expected<PlistDict>& result, const PlistValue& want) {
    ASSERT_FALSE(result.err) << result.err.message();
    ASSERT_EQ(result.value.count("Value"), 1u);
    const PlistValue& got = result.value.at("Value");
    EXPECT_EQ(PlistTypeName(got.kind), PlistTypeName(want.kind));
    EXPECT_EQ(got.text, want.text);
    EXPECT_EQ(got.number, want.number);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The platform's reader parses the real bytes here, which proves that the expected value fits
    // them.
    expect(ParsePlist(c.content, kKeys), c.value);
    fakes.Reset();
    // The fake does not parse: it hands back this dictionary whatever bytes it gets. The value
    // must therefore be scripted to match `content` by hand.
    fakes.ScriptPropertyList(fakes.Dictionary({{"Value", c.cf_value()}, {"Other", fakes.String("x")}}));
    expect(ParseBoundedPlist(c.content, kKeys, reader), c.value);
    // The framework was called exactly once, with the bytes unchanged.
    EXPECT_EQ(fakes.PropertyListInputs(), std::vector<std::string>{c.content});
    // Resetting first drops what the fake itself holds, so an object still alive afterwards is one
    // that the reader failed to release.
    fakes.Reset();
    EXPECT_EQ(fakes.LiveObjects(), 0) << "an object of the framework was not released";
  }
  // A key the dictionary does not hold is absent.
  fakes.ScriptPropertyList(fakes.Dictionary({{"Other", fakes.String("x")}}));
  Expected<PlistDict> absent = ParseBoundedPlist(XmlValue("<true/>"), kKeys, reader);
  EXPECT_FALSE(absent.err);
  // The XML does hold "Value", but the scripted dictionary does not; the result follows the
  // dictionary that the framework returned.
  EXPECT_TRUE(absent.value.empty());
}

TEST(CoreFoundationReaderTest, Errors) {
  FakeFrameworks fakes;
  const PlistReader reader = NewCoreFoundationReader(FakeFrameworks::paths());
  // Has to be a valid list within the bounds, or ParseBoundedPlist would refuse it before the
  // scripted failure could happen.
  const std::string xml = XmlValue("<true/>");
  struct Case {
    const char* name;
    std::string content;
    std::function<void()> script;
    std::string error;
  } cases[] = {
      {"a top level that is no dictionary", xml, [&] { fakes.ScriptPropertyList(fakes.Array({})); },
       "property list is not a dictionary"},
      {"Core Foundation's reason, escaped", xml,
       [&] { fakes.ScriptPropertyListError("Unexpected character \x1b[2J at line 1"); },
       "invalid XML property list: Unexpected character \\x1b[2J at line 1"},
      {"the binary form", BinaryValue("\x09"), [&] { fakes.ScriptPropertyListError("Bad trailer"); },
       "invalid binary property list: Bad trailer"},
      {"the text form", "{ Value = x; }", [&] { fakes.ScriptPropertyListError("Junk after the value"); },
       "invalid text property list: Junk after the value"},
      {"no reason", xml,
       [&] {
         // An error object must exist before its description can fail; the expected message then
         // has the fixed words in place of "x".
         fakes.ScriptPropertyListError("x");
         fakes.Fail("CFErrorCopyDescription");
       },
       "invalid XML property list: no reason given"},
      {"no memory for the bytes", xml,
       [&] {
         // The parse itself is scripted to succeed, so the message can come only from the failed
         // CFDataCreate.
         fakes.ScriptPropertyList(fakes.Dictionary({}));
         fakes.Fail("CFDataCreate");
       },
       "out of memory"},
      {"no memory for a key", xml,
       [&] {
         // Here the data and the parsed root already exist when making the key string fails, so
         // this early return has two objects to release.
         fakes.ScriptPropertyList(fakes.Dictionary({}));
         fakes.Fail("CFStringCreateWithBytes");
       },
       "out of memory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes.Reset();
    c.script();
    // The caller never names the form: it is worked out from the content, and the reader puts it
    // into the message as "XML", "binary" or "text".
    Expected<PlistDict> result = ParseBoundedPlist(c.content, kKeys, reader);
    EXPECT_EQ(result.err.message(), c.error);
    // An error comes without any partly filled dictionary.
    EXPECT_TRUE(result.value.empty());
    fakes.Reset();
    EXPECT_EQ(fakes.LiveObjects(), 0) << "an object of the framework was not released";
  }
  // Creating the reader succeeds even with a bad path, since loading waits for the first call. The
  // other two paths stay empty because this reader uses only the one for Core Foundation.
  auto missing = NewCoreFoundationReader({"/nonexistent/CoreFoundation", "", ""});
  Expected<PlistDict> result = ParseBoundedPlist(xml, kKeys, missing);
  EXPECT_TRUE(result.err.message().starts_with(
      "the system's property-list reader cannot be loaded: cannot load /nonexistent/CoreFoundation: "))
      << result.err.message();
}

// Core Foundation is handed exactly what the bounds let through, and nothing beyond them.
TEST(CoreFoundationReaderTest, OnlyListsWithinTheBoundsReachTheFramework) {
  using corvanta::testing::NestedBinaryPlist;
  using corvanta::testing::NestedXmlPlist;
  // One pair of braces per level: nested_text(2) gives "{ a = { a = x; }; }".
  auto nested_text = [](int levels) {
    std::string text = "x";
    for (int i = 0; i < levels; ++i) text = "{ a = " + text + "; }";
    return text;
  };
  FakeFrameworks fakes;
  const PlistReader reader = NewCoreFoundationReader(FakeFrameworks::paths());
  // The UTF-8 byte-order mark, which is cut off before the content reaches the framework.
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    const char* name;
    // The last accepted argument is 32 for XML and text but 31 for NestedBinaryPlist, although the
    // binary message names 32 levels too. The oversized case puts kMaxPlistBytes letters inside
    // its tags, so the whole is certain to exceed the limit.
    std::string content;
    std::string error;  // empty: the framework reads `content` (without a byte-order mark)
  } cases[] = {
      {"XML at the depth limit", NestedXmlPlist(32), ""},
      {"XML past it", NestedXmlPlist(33), "XML property list nested deeper than 32 levels"},
      {"XML after a byte-order mark", bom + XmlValue("<true/>"), ""},
      {"binary at the depth limit", NestedBinaryPlist(31), ""},
      {"binary past it", NestedBinaryPlist(32), "binary property list nested deeper than 32 levels"},
      {"binary with 2^30 uses of one object", corvanta::testing::SharedBinaryPlist(30),
       "binary property list holds more than 4096 values"},
      {"text at the depth limit", nested_text(32), ""},
      {"text past it", nested_text(33), "text property list: nesting too deep"},
      {"more than the size limit", XmlValue("<string>" + std::string(kMaxPlistBytes, 'a') + "</string>"),
       "property list larger than 262144 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes.Reset();
    // The framework would accept everything, so an error in these cases can come only from the
    // bounds.
    fakes.ScriptPropertyList(fakes.Dictionary({}));
    Expected<PlistDict> result = ParseBoundedPlist(c.content, kKeys, reader);
    // Needed beside the next check, which compares two empty strings when no error is expected and
    // so would pass whatever the message was.
    EXPECT_EQ(static_cast<bool>(result.err), !c.error.empty()) << result.err.message();
    // Only the start is compared, so a message may go on with further detail.
    EXPECT_EQ(result.err.message().substr(0, c.error.size()), c.error);
    const std::string read = c.content.starts_with(bom) ? c.content.substr(bom.size()) : c.content;
    // A refused list leaves no recorded input at all: the bounds are checked before the framework
    // sees a single byte.
    EXPECT_EQ(fakes.PropertyListInputs(),
              c.error.empty() ? std::vector<std::string>{read} : std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace vantlib::plist
