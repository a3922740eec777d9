/*
 * Pins the exact lines of the block, from the blank separator to the support command, and the
 * empty result for a run without causes.
 */
#include "app/diagnose/causes_block.h"

#include <gtest/gtest.h>

namespace corvanta::diagnose {
namespace {

using Lines = std::vector<std::string>;

TEST(CausesBlockTest, BlockIsHeadedAndSaysHowToHandItOver) {
  FailedSteps failed;
  EXPECT_EQ(CausesBlock(failed), Lines{}) << "a passing run shows nothing";
  // Expected back as step, phase, cause and detail: the phase value reads "certificate
  // verification", and the detail follows the cause after a comma.
  failed.Add("certificate test", {vantlib::http::Phase::kCertificateVerification, "certificate not trusted",
                                  "issuer CN=Inspection CA"});
  EXPECT_EQ(
      CausesBlock(failed),
      (Lines{"", "Why the failed steps failed (on this terminal only, not in the log file):",
             "  certificate test: certificate verification: certificate not trusted, issuer CN=Inspection CA",
             "For support: CORVANTA_LOG_LEVEL=debug CorvantaSupport diagnose 2> causes.jsonl"}));
}

}  // namespace
}  // namespace corvanta::diagnose
