// What the Linux reader reads beyond the Mac's: the text form's GNUstep typed values.
#include <gtest/gtest.h>

#include "vantlib/plist/plist.h"

namespace vantlib::plist {
namespace {

// The content starts with '{', so ParsePlist takes it as text: ParseTextPlist runs once as the
// bounds check and again in the Linux reader, which then keeps the requested keys.
TEST(PlistReaderLinuxTest, TextTypedValues) {
  Expected<PlistDict> result = ParsePlist(
      "{ Count = <*I42>; Negative = <*I-5>; Flag = <*BY>; When = <*D2024-01-02 03:04:05 +0000>; Ratio = <*R1.5>; "
      "}",
      {"Count", "Negative", "Flag", "When", "Ratio"});
  ASSERT_FALSE(result.err) << result.err.message();
  const std::pair<const char*, PlistKind> expected[] = {{"Count", PlistKind::kUnsigned},
                                                        {"Negative", PlistKind::kSigned},
                                                        {"Flag", PlistKind::kBool},
                                                        {"When", PlistKind::kDate},
                                                        {"Ratio", PlistKind::kReal}};
  for (const auto& [key, kind] : expected) {
    // Stops the test on an absent key, since at() below would throw.
    ASSERT_EQ(result.value.count(key), 1u) << key;
    // Each kind has its own name, so comparing names is as strict as comparing kinds, and a
    // failure prints readable text.
    EXPECT_EQ(PlistTypeName(result.value.at(key).kind), PlistTypeName(kind)) << key;
  }
  EXPECT_EQ(result.value.at("Count").number, 42u);
}

}  // namespace
}  // namespace vantlib::plist
