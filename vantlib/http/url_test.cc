#include "vantlib/http/url.h"

#include <gtest/gtest.h>

namespace vantlib::http {
namespace {

TEST(ParseURLTest, SplitsSchemeHostAndExplicitPort) {
  struct Case {
    const char* url;
    const char* scheme;
    const char* host;
    const char* port;
  } cases[] = {
      {"https://corvanta.com", "https", "corvanta.com", ""},
      {"https://127.0.0.1:8443/a/b?x=1", "https", "127.0.0.1", "8443"},
      {"https://[::1]:18443/", "https", "::1", "18443"},
      {"http://[fe80::1]/x", "http", "fe80::1", ""},
      {"HTTPS://Example.COM/", "https", "Example.COM", ""},
      {"gopher2://host.test/", "gopher2", "host.test", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    ParsedURL parsed = ParseURL(c.url);
    ASSERT_FALSE(parsed.err) << parsed.err.message();
    EXPECT_EQ(parsed.scheme, c.scheme);
    EXPECT_EQ(parsed.host, c.host);
    EXPECT_EQ(parsed.port, c.port);
  }
}

TEST(ParseURLTest, RejectsTextThatIsNoAbsoluteURLNamingIt) {
  for (const char* url :
       {"", "corvanta.com", "https://", "https://exa mple.com/", "https://[::1/", "https://host:99999/"}) {
    SCOPED_TRACE(url);
    ParsedURL parsed = ParseURL(url);
    ASSERT_TRUE(parsed.err);
    EXPECT_EQ(parsed.err.message().rfind(std::string("parse \"") + url + "\": ", 0), 0u) << parsed.err.message();
  }
}

TEST(ResolveReferenceTest, ResolvesRelativeAndAbsoluteLocations) {
  EXPECT_EQ(ResolveReference("https://a.test:8443/x/y?q", "/z").value, "https://a.test:8443/z");
  EXPECT_EQ(ResolveReference("https://a.test/x/y", "w").value, "https://a.test/x/w");
  EXPECT_EQ(ResolveReference("https://a.test/x", "http://b.test/").value, "http://b.test/");
  EXPECT_TRUE(ResolveReference("https://a.test/x", "http://").err);
}

}  // namespace
}  // namespace vantlib::http
