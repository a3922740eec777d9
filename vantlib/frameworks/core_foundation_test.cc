/*
 * Checks the Core Foundation table, its text conversions and its ownership rules against fake
 * frameworks instead of Apple's. The fixture loads the table from the fake's path on first use and
 * shares it within one test. Tests script errors or failures through the fakes, and compare the
 * count of live objects to show that what was created was released. The last test checks the fakes
 * themselves, since the others rely on them to catch misuse.
 */
#include "vantlib/frameworks/core_foundation.h"

#include <gtest/gtest.h>

#include "tests/support/fake_frameworks.h"

namespace vantlib::frameworks {
namespace {

using corvanta::testing::FakeFrameworks;

class CoreFoundationTest : public ::testing::Test {
 protected:
  // Uses EXPECT rather than ASSERT because a fatal assertion returns without a value, which a
  // function returning a reference cannot do.
  const CoreFoundation& cf() {
    if (!cf_) {
      Expected<std::shared_ptr<const CoreFoundation>> loaded =
          CoreFoundation::Load(FakeFrameworks::paths().core_foundation);
      EXPECT_FALSE(loaded.err) << loaded.err.message();
      cf_ = loaded.value;
    }
    return *cf_;
  }

  // Declared before cf_, so it is destroyed after it: the table lets go of its framework while the
  // fakes still exist.
  FakeFrameworks fakes_;

 private:
  std::shared_ptr<const CoreFoundation> cf_;
};

TEST_F(CoreFoundationTest, AFrameworkThatCannotBeOpenedSaysWhy) {
  Expected<std::shared_ptr<const CoreFoundation>> loaded = CoreFoundation::Load("/nonexistent/CoreFoundation");
  // Only the prefix is compared, since the rest is the loader's own wording and differs between
  // platforms.
  EXPECT_TRUE(loaded.err.message().starts_with("cannot load /nonexistent/CoreFoundation: "))
      << loaded.err.message();
  EXPECT_EQ(loaded.value, nullptr);
}

TEST_F(CoreFoundationTest, TextBothWays) {
  struct Case {
    const char* name;
    std::string utf8;
    size_t limit;
    std::string text;
  } cases[] = {
      {"ASCII", "example.com", 100, "example.com"},
      {"characters of two, three and four bytes", "\u00e9\u20ac\U0001F600", 100, "\u00e9\u20ac\U0001F600"},
      {"cut at the limit", "abcdef", 4, "abcd..."},
      {"cut before a character that does not fit", "ab\u20ac", 4, "ab..."},
      {"cut before a surrogate pair that does not fit", "a\U0001F600", 4, "a..."},
      {"empty", "", 100, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFOwned<CFStringRef> text = MakeString(cf(), c.utf8);
    ASSERT_TRUE(text);
    EXPECT_EQ(Utf8Text(cf(), text.get(), c.limit), c.text);
  }
  // In turn: a byte UTF-8 never uses, an overlong form, an encoded surrogate half after a valid
  // letter, and a three-byte character missing its last byte.
  for (const std::string bad : {"\xff", "\xc0\xaf", "a\xed\xa0\x80", "\xe2\x82"}) {
    EXPECT_FALSE(MakeString(cf(), bad)) << "not UTF-8";
  }
  EXPECT_EQ(fakes_.LiveObjects(), 0);
}

TEST_F(CoreFoundationTest, ErrorText) {
  EXPECT_EQ(ErrorText(cf(), nullptr, 100), "no reason given");
  fakes_.ScriptPropertyListError("The data couldn\u2019t be read");
  // Makes a fresh error on each call and hands it over owned; the temporary lives until the end of
  // the expectation that uses it, so get() stays valid there.
  auto error_of = [&] {
    CFErrorRef error = nullptr;
    CFOwned<CFDataRef> data(cf(), cf().CFDataCreate(kCFAllocatorDefault, nullptr, 0));
    EXPECT_EQ(cf().CFPropertyListCreateWithData(kCFAllocatorDefault, data.get(), kCFPropertyListImmutable, nullptr,
                                                &error),
              nullptr);
    return CFOwned<CFErrorRef>(cf(), error);
  };
  EXPECT_EQ(ErrorText(cf(), error_of().get(), 100), "The data couldn\u2019t be read");
  // "The data" is exactly 8 bytes, so the cut falls right after it and the dots follow.
  EXPECT_EQ(ErrorText(cf(), error_of().get(), 8), "The data...");
  fakes_.Fail("CFErrorCopyDescription");
  EXPECT_EQ(ErrorText(cf(), error_of().get(), 100), "no reason given");
}

// The fakes keep Core Foundation's rules, so that code under test which breaks one fails.
TEST_F(CoreFoundationTest, TheFakeEndsTheProcessWhereARuleIsBroken) {
  // The threadsafe style runs each death test in a newly started process rather than a bare fork,
  // which is unreliable once other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(cf().CFRelease(nullptr), "CFRelease\\(NULL\\)");
  EXPECT_DEATH(
      {
        CFStringRef text = MakeString(cf(), "x").get();  // released with its owner
        cf().CFRelease(text);
      },
      "CFRelease was given .*, which is no live object");
  EXPECT_DEATH(
      {
        CFOwned<CFDataRef> data(cf(), cf().CFDataCreate(kCFAllocatorDefault, nullptr, 0));
        cf().CFStringGetLength(reinterpret_cast<CFStringRef>(data.get()));
      },
      "CFStringGetLength was given a CFData, not a CFString");
  // A leak shows in the count.
  CFDataRef kept = cf().CFDataCreate(kCFAllocatorDefault, nullptr, 0);
  // The statements above ran in child processes, so this process counts only the object kept here.
  EXPECT_EQ(fakes_.LiveObjects(), 1);
  cf().CFRelease(kept);
  EXPECT_EQ(fakes_.LiveObjects(), 0);
}

}  // namespace
}  // namespace vantlib::frameworks
