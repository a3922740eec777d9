/*
 * Checks how a level name is chosen, how a bad value is reported, and that registered secrets stay
 * out of the log output. The last two tests capture the log and inspect what was written. The last
 * one also changes the process-wide threshold and puts it back at its end.
 */
#include "app/cli/log_setup.h"

#include <gtest/gtest.h>

#include "tests/support/captured_log.h"

namespace corvanta::cli {
namespace {

using vantlib::log::Level;

// Case is ignored but nothing is trimmed: "TRACE" is accepted, while "debug " with its trailing
// blank falls back to info with a warning, as do numbers.
TEST(LogSetupTest, ChoosesTheLevelByName) {
  struct Case {
    const char* value;
    Level level;
    bool warned;
  } cases[] = {
      {nullptr, Level::kInfo, false},  {"", Level::kInfo, false},       {"debug", Level::kDebug, false},
      {"TRACE", Level::kTrace, false}, {"Warn", Level::kWarn, false},   {"error", Level::kError, false},
      {"info", Level::kInfo, false},   {"verbose", Level::kInfo, true}, {"debug ", Level::kInfo, true},
      {"fatal", Level::kInfo, true},   {"0", Level::kInfo, true},
  };
  for (const Case& c : cases) {
    // A null value can't be streamed as text, so it gets a label of its own.
    SCOPED_TRACE(c.value ? c.value : "unset");
    LogLevelChoice choice = ChooseLogLevel(c.value);
    EXPECT_EQ(choice.level, c.level);
    EXPECT_EQ(!choice.warning.empty(), c.warned);
  }
}

// A hostile value can neither steer the terminal nor flood it.
TEST(LogSetupTest, TheWarningQuotesABadValueEscapedAndShort) {
  // Control characters stand at the start and a multi-byte character at the end, so both the kept
  // head and the kept tail hold something to escape.
  std::string value = "\x1b]0;owned\x07" + std::string(100000, 'x') + "\xe2\x80\xae";
  LogLevelChoice choice = ChooseLogLevel(value.c_str());
  EXPECT_EQ(choice.level, Level::kInfo);
  EXPECT_EQ(choice.warning.find('\x1b'), std::string::npos);
  EXPECT_EQ(choice.warning.find("\xe2\x80\xae"), std::string::npos);
  EXPECT_NE(choice.warning.find("\\x1b]0;owned\\a"), std::string::npos) << choice.warning;
  EXPECT_LT(choice.warning.size(), 300u);

  testing::CapturedLog log;
  WarnAboutLogLevel(choice);
  // "debug" is a valid level with an empty warning, so this call must add no line; hence exactly
  // one line below.
  WarnAboutLogLevel(ChooseLogLevel("debug"));
  auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["level"], "warn");
  EXPECT_EQ(lines[0]["message"], choice.warning);
}

// The API key and a proxy's credentials are masked in every line, at trace level too,
// whichever call site writes them.
TEST(LogSetupTest, SecretsNeverShowAtAnyLevel) {
  const std::string key = "0123456789abcdef0123456789abcdef";
  // "%40" is the URL form of "@", so the password can show up as written or as "s3cr@t-pw", and
  // both must be masked.
  const std::string password = "s3cr%40t-pw";
  const std::string quoting = "pw\"with\\escapes";
  SetUpLogging(ChooseLogLevel("trace"), key,
               {"PATH=/bin", "https_proxy=http://alice:" + password + "@127.0.0.1:3128",
                "ALL_PROXY=http://bob:" + quoting + "@127.0.0.1:3128", "HOME=/root"});
  {
    testing::CapturedLog log;
    vantlib::log::Tracef("key {} proxy {} decoded {}", key, "http://alice:" + password + "@127.0.0.1:3128",
                         "s3cr@t-pw");
    vantlib::log::Logger().Debug().Str("header", "Bugsnag-Api-Key: " + key).Msg("");
    // The key sits behind 20000 other characters, so that a long message is covered too.
    vantlib::log::Logger().Error().Str("user", "alice").Msg(std::string(20000, 'y') + key);
    vantlib::log::Logger().Info().Str("password", quoting).Msg("");
    std::string text = log.Text();
    // Four lines prove that the trace and debug lines were really written; otherwise the search
    // below could pass on missing output.
    EXPECT_EQ(log.Lines().size(), 4u) << text;
    for (const std::string& secret : {key, password, std::string("s3cr@t-pw"), std::string("alice"), quoting,
                                      std::string("with\\\\escapes")}) {
      EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << text;
    }
  }
  // The threshold outlives the test, so info is restored for the tests that follow.
  vantlib::log::SetThreshold(Level::kInfo);
}

}  // namespace
}  // namespace corvanta::cli
