/*
 * Checks StatusText with known codes and with three that have no phrase: 299, and 0 and 600
 * outside the HTTP range.
 */
#include "app/diagnose/status_text.h"

#include <gtest/gtest.h>

namespace corvanta::diagnose {
namespace {

TEST(StatusTextTest, NamesKnownCodesOnly) {
  EXPECT_EQ(StatusText(200), "OK");
  EXPECT_EQ(StatusText(204), "No Content");
  EXPECT_EQ(StatusText(404), "Not Found");
  EXPECT_EQ(StatusText(418), "I'm a teapot");
  EXPECT_EQ(StatusText(511), "Network Authentication Required");
  EXPECT_EQ(StatusText(299), "");
  EXPECT_EQ(StatusText(0), "");
  EXPECT_EQ(StatusText(600), "");
}

}  // namespace
}  // namespace corvanta::diagnose
