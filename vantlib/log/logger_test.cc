#include "vantlib/log/logger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>

#include "tests/support/capture_writer.h"
#include "vantlib/base/bounded_text.h"

namespace vantlib::log {
namespace {

using corvanta::testing::CaptureWriter;

// A logger like the process one, over a capture.
struct Fixture {
  std::shared_ptr<CaptureWriter> out = std::make_shared<CaptureWriter>();
  std::unique_ptr<RedactWriter> writer = NewRedactWriter(out, {});
  StructuredLogger logger{*writer, Level::kInfo};
};

// A line's keys in order, and its string values by key; a line that is not one JSON object
// fails the test.
struct ParsedLine {
  std::vector<std::string> keys;
  std::map<std::string, std::string> values;
};
ParsedLine Parse(const std::string& line) {
  ParsedLine parsed;
  nlohmann::ordered_json object = nlohmann::ordered_json::parse(line, nullptr, false);
  EXPECT_TRUE(object.is_object()) << line;
  if (!object.is_object()) return parsed;
  for (const auto& [key, value] : object.items()) {
    parsed.keys.push_back(key);
    if (value.is_string()) parsed.values[key] = value.get<std::string>();
  }
  return parsed;
}

// The line with its time value replaced by TIME, after checking its form.
std::string WithoutTime(const std::string& line) {
  static const std::regex time(R"re("time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d)")re");
  EXPECT_TRUE(std::regex_search(line, time)) << line;
  return std::regex_replace(line, time, "\"time\":TIME");
}

TEST(LoggerTest, LineFormatAndKeyOrder) {
  Fixture f;
  f.logger.Error().Str("category", "support crash").Str("component", "support").Msg("boom");
  f.logger.Warn().Uint64("suppressed", 3).Msg("");
  f.logger.Info().Msg("quote \" backslash \\ newline \n tab \t bell \a");
  f.logger.Warn().Msg("bad \xff utf8 \xe2\x82 ok \xe2\x82\xac");
  f.logger.Warn().Object("times", {{"a", "1ms"}, {"b\"", "x\ny"}}).Object("none", {}).Msg("");
  f.logger.Debug().Str("never", "shown").Msg("dropped");
  f.logger.Trace().Msg("dropped");
  auto writes = f.out->writes();
  ASSERT_EQ(writes.size(), 5u);  // one write per line
  EXPECT_EQ(WithoutTime(writes[0]),
            "{\"level\":\"error\",\"category\":\"support crash\",\"component\":\"support\",\"time\":TIME,"
            "\"message\":\"boom\"}\n");
  EXPECT_EQ(WithoutTime(writes[1]), "{\"level\":\"warn\",\"suppressed\":3,\"time\":TIME}\n");
  EXPECT_EQ(WithoutTime(writes[2]),
            "{\"level\":\"info\",\"time\":TIME,"
            "\"message\":\"quote \\\" backslash \\\\ newline \\n tab \\t bell \\u0007\"}\n");
  EXPECT_EQ(
      WithoutTime(writes[3]),
      "{\"level\":\"warn\",\"time\":TIME,\"message\":\"bad \\ufffd utf8 \\ufffd\\ufffd ok \xe2\x82\xac\"}\n");
  EXPECT_EQ(WithoutTime(writes[4]),
            "{\"level\":\"warn\",\"times\":{\"a\":\"1ms\",\"b\\\"\":\"x\\ny\"},\"none\":{},\"time\":TIME}\n");
}

// A peer's text in a message (a warning that quotes a command's output) cannot steer the
// terminal that shows standard error; the escapes read back as the same characters.
TEST(LoggerTest, ControlsBeyondAsciiAreEscaped) {
  Fixture f;
  f.logger.Warn()
      .Str("peer",
           "csi \xc2\x9b"
           "31m")
      .Msg("rlo \xe2\x80\xae del \x7f tag \xf3\xa0\x80\x81 \xc3\xa9");
  ASSERT_EQ(f.out->writes().size(), 1u);
  EXPECT_EQ(WithoutTime(f.out->writes()[0]),
            "{\"level\":\"warn\",\"peer\":\"csi \\u009b31m\",\"time\":TIME,"
            "\"message\":\"rlo \\u202e del \\u007f tag \\udb40\\udc01 \xc3\xa9\"}\n");
}

TEST(LoggerTest, LevelWordsAndThreshold) {
  const std::pair<Level, std::string> levels[] = {
      {Level::kTrace, "trace"}, {Level::kDebug, "debug"}, {Level::kInfo, "info"},   {Level::kWarn, "warn"},
      {Level::kError, "error"}, {Level::kFatal, "fatal"}, {Level::kPanic, "panic"},
  };
  Fixture f;
  for (const auto& [level, word] : levels) {
    EXPECT_EQ(LevelWord(level), word);
    EXPECT_EQ(f.logger.At(level).enabled(), level >= Level::kInfo) << word;
  }
}

TEST(LoggerTest, LevelFunctionsWriteToStandardErrorOnly) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  Tracef("opening {}", "x");
  Trace("a", 1);
  Debugf("executing {}", "sw_vers");
  Warnf("unable to report {} BugSnag event: {}", "warning", Error::New("timeout"));
  Warn(Error::New("unable to close logs/x.log: file already closed"));
  Warn("n=", 1, 2, "!", 'c', 3);
  std::string err = ::testing::internal::GetCapturedStderr();
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "");
  EXPECT_EQ(WithoutTime(err),
            "{\"level\":\"warn\",\"time\":TIME,\"message\":\"unable to report warning BugSnag event: timeout\"}\n"
            "{\"level\":\"warn\",\"time\":TIME,\"message\":\"unable to close logs/x.log: file already closed\"}\n"
            "{\"level\":\"warn\",\"time\":TIME,\"message\":\"n=1 2!c3\"}\n");
}

TEST(LoggerTest, TimestampsCarryTheLocalOffset) {
  const char* old = std::getenv("TZ");
  std::string saved = old ? old : "";
  const std::time_t when = 1709665509;  // 2024-03-05 19:05:09 UTC
  struct Case {
    const char* tz;
    std::string want;
  } cases[] = {
      {"EST5", "2024-03-05T14:05:09-05:00"},    {"UTC0", "2024-03-05T19:05:09Z"},
      {"GMT0", "2024-03-05T19:05:09Z"},         {"IST-5:30", "2024-03-06T00:35:09+05:30"},
      {"NST3:30", "2024-03-05T15:35:09-03:30"},
  };
  for (const auto& c : cases) {
    ::setenv("TZ", c.tz, 1);
    ::tzset();
    EXPECT_EQ(FormatTimestamp(when), c.want) << c.tz;
  }
  if (old) {
    ::setenv("TZ", saved.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

TEST(LoggerTest, SecretsAreMaskedInLines) {
  Fixture f;
  f.writer->SetSecrets({"s3cr3t"});
  f.logger.Warn().Str("key", "s3cr3t").Msg("token s3cr3t");
  EXPECT_EQ(WithoutTime(f.out->text()),
            "{\"level\":\"warn\",\"key\":\"[REDACTED]\",\"time\":TIME,\"message\":\"token [REDACTED]\"}\n");
}

// The credentials of a proxy setting, registered as the tool registers them: the user
// information, the password and the user name. Whatever they are, every line parses with the
// keys it was given, and the setting shows masked; a password too short to be masked as a bare
// substring stays as it is elsewhere, and leaves ordinary words alone.
TEST(LoggerTest, LinesStayValidJsonWhateverTheSecrets) {
  std::string large;
  while (large.size() < 8 * 1024) large += "8KiB-secret-" + std::to_string(large.size()) + ";";
  const std::string passwords[] = {"t", "level", "\"", "\\", "\",\"", "\x01", large};
  const std::string ordinary = "failed to execute command; traceroute: exit status 1";
  for (const std::string& password : passwords) {
    SCOPED_TRACE(password.substr(0, 16));
    Fixture f;
    StructuredLogger logger{*f.writer, Level::kTrace};
    std::vector<std::string> secrets = {"e:" + password, password, "e"};
    std::stable_sort(secrets.begin(), secrets.end(),
                     [](const auto& a, const auto& b) { return a.size() > b.size(); });
    f.writer->SetSecrets(secrets);
    const std::string setting = "http://e:" + password + "@127.0.0.1:3128";
    logger.Warn().Str("category", "traceroute failed").Str("component", "support").Msg(ordinary);
    logger.Debug().Str("setting", setting).Str("password", password).Msg("the proxy " + setting + " refused");
    ASSERT_EQ(f.out->writes().size(), 2u);

    ParsedLine warning = Parse(f.out->writes()[0]);
    EXPECT_EQ(warning.keys, (std::vector<std::string>{"level", "category", "component", "time", "message"}));
    EXPECT_EQ(warning.values["level"], "warn");
    EXPECT_EQ(warning.values["category"], "traceroute failed");
    EXPECT_EQ(warning.values["message"], ordinary);

    ParsedLine debug = Parse(f.out->writes()[1]);
    EXPECT_EQ(debug.keys, (std::vector<std::string>{"level", "setting", "password", "time", "message"}));
    EXPECT_EQ(debug.values["level"], "debug");
    EXPECT_EQ(debug.values["setting"], "http://[REDACTED]@127.0.0.1:3128");
    EXPECT_EQ(debug.values["password"], password.size() >= kMinBareSecretBytes ? "[REDACTED]" : password);
    EXPECT_EQ(debug.values["message"], "the proxy http://[REDACTED]@127.0.0.1:3128 refused");
  }
}

// A warning that quotes a flood of a peer's text (a failed command's 3 MB output) stays a line
// that a terminal shows: the text's start and end, with a note of how much was left out.
TEST(LoggerTest, LongTextsKeepTheirStartAndEnd) {
  Fixture f;
  const std::string head = "failed to execute command; output:\n";
  const std::string tail = "\nexit status 1";
  const std::string flood = head + std::string(3'000'000, 'x') + tail;
  f.logger.Warn().Str("output", flood).Msg(flood);
  ASSERT_EQ(f.out->writes().size(), 1u);
  const std::string line = f.out->writes()[0];
  const std::string note = text::CutNote(flood.size() - kMaxLogTextBytes);
  const std::string kept = head + std::string(kMaxLogTextBytes / 2 - head.size(), 'x') + note +
                           std::string(kMaxLogTextBytes / 2 - tail.size(), 'x') + tail;
  EXPECT_EQ(WithoutTime(line), "{\"level\":\"warn\",\"output\":" + JsonQuote(kept) +
                                   ",\"time\":TIME,\"message\":" + JsonQuote(kept) + "}\n");

  // A text at the limit is left whole.
  const std::string whole(kMaxLogTextBytes, 'y');
  f.logger.Warn().Msg(whole);
  EXPECT_NE(f.out->writes()[1].find(JsonQuote(whole)), std::string::npos);
}

// The cut falls inside a secret: it is masked before, and no part of it shows.
TEST(LoggerTest, SecretsAreMaskedWhereTheCutFalls) {
  Fixture f;
  const std::string secret = "s3cr3t-proxy-password";
  f.writer->SetSecrets({secret});
  std::string text = std::string(kMaxLogTextBytes / 2 - 5, 'a') + secret + std::string(kMaxLogTextBytes, 'b') +
                     secret + std::string(3, 'c');
  f.logger.Error().Str("peer", text).Msg(text);
  const std::string line = f.out->text();
  EXPECT_EQ(line.find("s3c"), std::string::npos) << line;
  EXPECT_EQ(line.find("ord"), std::string::npos) << line;
  EXPECT_NE(line.find("[REDACTED]ccc"), std::string::npos) << line;
}

}  // namespace
}  // namespace vantlib::log
