/*
 * Checks the User-Agent text before initialisation, after arbitrary values, after the start-up
 * call and under concurrent replacement. The fixture restores the start-up values after each test,
 * as they all share one registry.
 */
#include "vantlib/useragent/user_agent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "vantlib/base/platform.h"

namespace vantlib::useragent {
namespace {

const std::string kArch = kArchToken;

// The registry is process-wide: every test leaves it as the start-up call sets it.
class UserAgentTest : public ::testing::Test {
 protected:
  void TearDown() override { InitializeAgent(); }
};

TEST_F(UserAgentTest, BeforeInitializeReadsUnsetWithBuildOs) {
  // A fresh process: earlier tests of this binary have filled the registry.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string expected = std::string("unset/unset (") + kOsToken + "; " + kArch + ")";
  // The comparison runs in the child process, which reports it through its exit code: 0 for a
  // match.
  EXPECT_EXIT(std::_Exit(Get() == expected ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST_F(UserAgentTest, InitializeReplacesAllThreeTextsUnchecked) {
  Initialize("", "", "");
  EXPECT_EQ(Get(), "/ (; " + kArch + ")");
  Initialize("Svc", "1.2.3", "plan9");
  EXPECT_EQ(Get(), "Svc/1.2.3 (plan9; " + kArch + ")");
  // Separators inside the values are kept as they are, without escaping.
  Initialize(" a ", "b/c", "d;e");
  EXPECT_EQ(Get(), " a /b/c (d;e; " + kArch + ")");
}

TEST_F(UserAgentTest, StartUpCallUsesProductVersionAndBuildOs) {
  InitializeAgent();
  EXPECT_EQ(Get(), std::string("Corvanta-Agent/0.14.168 (") + kOsToken + "; " + kArch + ")");
}

// Four readers accept only the two complete texts while the main thread switches between them. Any
// other text counts as torn.
TEST_F(UserAgentTest, ReadersNeverSeeAMixOfOldAndNewTexts) {
  const std::string first = "A/1 (x; " + kArch + ")";
  const std::string second = "B/2 (y; " + kArch + ")";
  Initialize("A", "1", "x");
  std::atomic<bool> stop = false;
  std::atomic<int> torn = 0;
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      while (!stop) {
        std::string value = Get();
        if (value != first && value != second) ++torn;
      }
    });
  }
  for (int i = 0; i < 2000; ++i) {
    // The first round writes B over the initial A, so every call changes the value.
    if (i % 2)
      Initialize("A", "1", "x");
    else
      Initialize("B", "2", "y");
  }
  stop = true;
  // Joining first makes the count final before it is checked.
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(torn, 0);
}

}  // namespace
}  // namespace vantlib::useragent
