#include "vantlib/http/proxy_setting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantlib::http {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

TEST(ProxySettingTest, UsableSettingsTakeLibcurlsDefaults) {
  struct Case {
    const char* value;
    const char* shown;
  } cases[] = {
      {"http://127.0.0.1:3128", "http://127.0.0.1:3128"},
      {"127.0.0.1:3128", "http://127.0.0.1:3128"},
      {"proxy.test", "http://proxy.test:1080"},
      {"http://proxy.test/", "http://proxy.test:1080"},
      {"http://proxy.test:", "http://proxy.test:1080"},
      {"http://proxy.test:03128", "http://proxy.test:3128"},
      {"HTTPS://Proxy.test", "https://Proxy.test:443"},
      {"socks5h://alice:S3cretPw@proxy.test?x#y", "socks5h://proxy.test:1080"},
      {"http://alice:S3cretPw@127.0.0.1:3128", "http://127.0.0.1:3128"},
      {"http://alice:S3c%2FretPw@127.0.0.1:3128/", "http://127.0.0.1:3128"},
      {"http://token@127.0.0.1:3128", "http://127.0.0.1:3128"},
      {"http://alice:S3%20cr%C3%A9t%25@127.0.0.1:3128", "http://127.0.0.1:3128"},
      {"http://[::1]:3128", "http://[::1]:3128"},
      {"http://alice:S3cretPw@[fe80::1%25eth0]:8080", "http://[fe80::1%eth0]:8080"},
  };
  for (const auto& c : cases) {
    Expected<ProxySetting> proxy = ParseProxySetting("https_proxy", c.value);
    ASSERT_FALSE(proxy.err) << c.value << ": " << proxy.err.message();
    EXPECT_EQ(proxy.value.Shown(), c.shown) << c.value;
    EXPECT_EQ(proxy.value.url, c.value);
  }
  EXPECT_THAT(ParseProxySetting("p", "http://alice:S3c%2FretPw@h").value.secrets,
              UnorderedElementsAre("alice:S3c%2FretPw", "S3c%2FretPw", "S3c/retPw", "alice"));
  EXPECT_THAT(ParseProxySetting("p", "http://token@h").value.secrets, ElementsAre("token"));
  EXPECT_THAT(ParseProxySetting("p", "http://h:1").value.secrets, IsEmpty());
}

// Settings that libcurl refuses quoting them whole, or reads otherwise than the user meant.
// Every one carries a password, which the message never shows: it names the variable and
// what is wrong, and no part of the value but a scheme.
TEST(ProxySettingTest, BrokenSettingsAreNamedWithoutTheirText) {
  const std::string kBadScheme = "malformed scheme";
  const std::string kUnencoded =
      "user name or password holds \"@\", \"/\", \"?\" or \"#\" unencoded (write %40, %2F, %3F, %23)";
  const std::string kBadIpv6 = "malformed IPv6 address";
  const std::string kEncodedControl = "user name or password decodes to a control character (%00 to %1F, %7F)";
  struct Case {
    const char* value;
    std::string reason;
  } cases[] = {
      {"http://alice:S3cretPw@127.0.0.1:3128 ", "space or control character in the value"},
      {" http://alice:S3cretPw@127.0.0.1:3128", "space or control character in the value"},
      {"http://alice:S3cretPw@bad\x1b[31mhost:1", "space or control character in the value"},
      {"ftp://alice:S3cretPw@127.0.0.1:3128",
       "scheme \"ftp\" is not supported; use one of http, https, socks4, socks4a, socks5, socks5h"},
      {"FTP://alice:S3cretPw@127.0.0.1:3128",
       "scheme \"ftp\" is not supported; use one of http, https, socks4, socks4a, socks5, socks5h"},
      {"alice:S3cretPw://127.0.0.1:3128", kBadScheme},
      {"1http://alice:S3cretPw@127.0.0.1:3128", kBadScheme},
      {"http://alice:S3c/retPw@127.0.0.1:3128", kUnencoded},
      {"http://alice:S3cret#Pw@127.0.0.1:3128", kUnencoded},
      {"http://alice:S3cret?Pw@127.0.0.1:3128", kUnencoded},
      {"http://alice:S3cret@Pw@127.0.0.1:3128", kUnencoded},
      // libcurl would drop these settings and connect directly.
      {"http://proxyuser9:S3%0acr3t@127.0.0.1:3128", kEncodedControl},
      {"http://alice:S3cret%00@127.0.0.1:3128", kEncodedControl},
      {"http://ali%1Fce:S3cretPw@127.0.0.1:3128", kEncodedControl},
      {"http://alice:S3cret%7fPw@127.0.0.1:3128", kEncodedControl},
      {"http://alice%0D:S3cretPw@127.0.0.1:3128", kEncodedControl},
      {"http://alice:S3cretPw@127.0.0.1:99999", "port out of range"},
      {"http://alice:S3cretPw@127.0.0.1:0", "port out of range"},
      {"http://alice:S3cretPw@127.0.0.1:+3128", "port is not a number"},
      // Without its '@' the password reads as a port, and the user name as the host.
      {"http://alice:S3cretPw", "port is not a number"},
      {"http://alice:S3cretPw@[::1:3128", kBadIpv6},
      {"http://alice:S3cretPw@[::g]:3128", kBadIpv6},
      {"http://alice:S3cretPw@[::1]3128", kBadIpv6},
      {"http://alice:S3cretPw@[127.0.0.1]:3128", kBadIpv6},
      {"http://alice:S3cretPw@[fe80::1%]:3128", kBadIpv6},
      {"http://alice:S3cretPw@::1:3128", "IPv6 address without brackets"},
      {"http://alice:S3cretPw@:3128", "host name missing"},
      {"http://alice:S3cretPw@", "host name missing"},
      {"http://alice:S3cretPw@pro\\xy.test:3128", "malformed host name"},
      {"http://alice:S3cretPw@pr\xc3\xb6xy.test:3128", "malformed host name"},
  };
  for (const auto& c : cases) {
    Expected<ProxySetting> proxy = ParseProxySetting("https_proxy", c.value);
    EXPECT_EQ(proxy.err.message(), "invalid proxy setting in https_proxy: " + c.reason) << c.value;
  }
}

TEST(ProxySettingTest, LibcurlTextsLoseTheCredentials) {
  const ProxySetting proxy = ParseProxySetting("https_proxy", "http://alice:S3c%2FretPw@127.0.0.1:3128").value;
  const std::string kFallback = "Couldn't resolve proxy name";
  struct Case {
    std::string text;
    std::string shown;
  } cases[] = {
      {"Unsupported proxy syntax in '" + proxy.url + "'", "Unsupported proxy syntax in 'http://127.0.0.1:3128'"},
      {proxy.url + " and " + proxy.url, "http://127.0.0.1:3128 and http://127.0.0.1:3128"},
      {"Failed to connect to 127.0.0.1 port 3128", "Failed to connect to 127.0.0.1 port 3128"},
      {"proxy login alice:S3c%2FretPw refused", kFallback},
      {"password S3c/retPw refused", kFallback},
      {"user alice refused", kFallback},
  };
  for (const auto& c : cases) EXPECT_EQ(WithoutProxySecrets(c.text, proxy, kFallback), c.shown) << c.text;
}

// What a program the tool runs gets: everything but the proxy settings and copies of their
// credentials.
TEST(ProxySettingTest, ChildEnvironmentsLeaveProxySettingsOut) {
  const std::vector<std::string> environment = {
      "PATH=/usr/bin:/bin",
      "HOME=/home/alice",
      "LANG=C",
      "http_proxy=http://alice:S3cretPw@127.0.0.1:3128",
      "HTTP_PROXY=http://alice:S3cretPw@127.0.0.1:3128",
      "https_proxy=http://alice:S3cretPw@127.0.0.1:3128 ",
      "HTTPS_PROXY=http://alice:S3cretPw@127.0.0.1:3128",
      "all_proxy=socks5://bob:Hunter%2F2@127.0.0.1:1080",
      "ALL_PROXY=socks5://bob:Hunter%2F2@127.0.0.1:1080",
      "no_proxy=localhost",
      "NO_PROXY=localhost",
      "ftp_proxy=http://tok3n@127.0.0.1:3128",
      "Proxy_Password=S3cretPw",
      "SAVED_LOGIN=--user alice:S3cretPw",  // the user information again
      "OLD_PASSWORD=S3cretPw",              // the password again
      "DECODED=Hunter/2",                   // a password, decoded
      "TOKEN=tok3n",                        // a user name without a password
      "EDITOR=vi",
      "EMPTY=",
      "NOEQUALS",
  };
  EXPECT_THAT(WithoutProxySettings(environment),
              ElementsAre("PATH=/usr/bin:/bin", "HOME=/home/alice", "LANG=C", "EDITOR=vi", "EMPTY=", "NOEQUALS"));
}

}  // namespace
}  // namespace vantlib::http
