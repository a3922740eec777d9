/*
 * Checks that an empty Error reads as success, and that a sentinel's identity and an errno code
 * can both be read back from the outermost layer of a wrapped error.
 */
#include "vantlib/base/error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace vantlib {
namespace {

TEST(ErrorTest, NoneIsFalseAndEmpty) {
  Error none;
  EXPECT_FALSE(none);
  EXPECT_TRUE(none.ok());
  EXPECT_EQ(none.message(), "");
  EXPECT_FALSE(none.cause());
}

TEST(ErrorTest, SentinelIsFoundThroughEveryLayerByIdentityOnly) {
  const Error sentinel = Error::Sentinel("cert does not match pinned fingerprint");
  Error wrapped = Error::Wrapf("unable to GET https://x: ", Error::Wrapf("", sentinel));
  EXPECT_TRUE(wrapped.Is(sentinel));
  EXPECT_EQ(wrapped.message(), "unable to GET https://x: cert does not match pinned fingerprint");
  // The text is equal but the error is newly made, so a comparison by message would wrongly pass
  // here.
  EXPECT_FALSE(Error::New(sentinel.message()).Is(sentinel));
}

TEST(ErrorTest, SystemCodeTravelsThroughWrapping) {
  Error err = Error::Wrapf("unable to open logs/x.log: ", Error::FromErrno(ENOENT));
  EXPECT_EQ(err.message(), "unable to open logs/x.log: no such file or directory");
  EXPECT_TRUE(err.IsNotExist());
  EXPECT_EQ(err.SystemCode(), ENOENT);
  // A second code under the same wrapping shows that the answer depends on the code.
  EXPECT_FALSE(Error::Wrapf("x: ", Error::FromErrno(EACCES)).IsNotExist());
}

}  // namespace
}  // namespace vantlib
