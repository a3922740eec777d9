#include "vantlib/log/user_information.h"

#include <gtest/gtest.h>

namespace vantlib::log {
namespace {

std::vector<Secret> Secrets(const std::vector<std::string>& texts) {
  std::vector<Secret> secrets;
  for (const auto& text : texts) secrets.emplace_back(text);
  return secrets;
}

TEST(UserInformationTest, MasksSecretsWhereTheyStandAsUserInformation) {
  struct Case {
    std::vector<std::string> secrets;
    std::string in;
    std::optional<std::string> out;  // nothing: unchanged
  } cases[] = {
      {{"e", "t"}, "proxy http://e:t@127.0.0.1:3128 refused", "proxy http://[REDACTED]@127.0.0.1:3128 refused"},
      {{"t"}, "http://e:t@h", "http://[REDACTED]@h"},                // the password alone is enough
      {{"u"}, "socks5://u@h:1080", "socks5://[REDACTED]@h:1080"},    // a user name without password
      {{"e:t"}, "e:t@127.0.0.1:3128", "[REDACTED]@127.0.0.1:3128"},  // a setting without scheme
      {{"t"}, "http://e:t@a/?next=http://e:t@b", "http://[REDACTED]@a/?next=http://[REDACTED]@b"},
      {{"e"}, "a@b e:t@c", "a@b [REDACTED]@c"},
      // Quotes that open a quoted setting stay; one that is part of the name goes with it.
      {{"\""}, "'e:\"@h'", "'[REDACTED]@h'"},
      {{"\",\""}, "[http://e:\",\"@h]", "[http://[REDACTED]@h]"},
      {{"\"x"}, "\"x@h", "[REDACTED]@h"},
      {{"\x01"}, "http://e:\x01@h", "http://[REDACTED]@h"},
      // Anywhere else a short secret is ordinary text.
      {{"u"}, "debug: user u sent u@h and uu@h", "debug: user u sent [REDACTED]@h and uu@h"},
      {{"t"}, "http://e:tt@h", std::nullopt},
      {{"e"}, "@h, x@, e", std::nullopt},
      {{}, "http://e:t@h", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(MaskUserInformation(c.in, Secrets(c.secrets)), c.out);
  }
}

}  // namespace
}  // namespace vantlib::log
