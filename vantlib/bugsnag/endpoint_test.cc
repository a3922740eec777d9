/*
 * Checks which URLs ParseEndpoint accepts and that Deliver keeps to its verdict. The first test
 * works on a table of URLs; the other two run local collectors and count the requests that arrive,
 * at the target and at a would-be proxy.
 */
#include "vantlib/bugsnag/endpoint.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/bugsnag_collector.h"
#include "tests/support/scoped_env.h"
#include "vantlib/bugsnag/delivery.h"

namespace vantlib::bugsnag {
namespace {

using corvanta::testing::BugsnagCollector;
using corvanta::testing::ScopedEnv;

// Has the required 32 characters, so a refusal in these tests comes from the URL and not from the
// key check that precedes it.
constexpr const char* kKey = "0123456789abcdef0123456789abcdef";
const std::string kOnlyLoopback = "only https, or plain http to a loopback address (127.0.0.0/8, [::1])";

TEST(EndpointTest, HttpsAnywherePlainHttpOnlyToALoopbackAddress) {
  struct Case {
    std::string url;
    std::string refusal;  // empty: accepted
    // Stays false for https whatever the host, as ParseEndpoint returns before it looks at one.
    bool loopback;
  } cases[] = {
      {"https://notify.bugsnag.com", "", false},
      {"https://[2001:db8::1]:8443/x", "", false},
      {"http://127.0.0.1:18446/", "", true},
      {"http://127.255.0.9/sessions", "", true},
      {"http://[::1]:9/", "", true},
      {"http://localhost:18446/", kOnlyLoopback, false},
      {"http://192.0.2.1/", kOnlyLoopback, false},
      {"http://127.0.0.1@evil.test/", kOnlyLoopback, false},
      {"http://127.0.0.1.evil.test/", kOnlyLoopback, false},
      {"http://evil.test#@127.0.0.1/", kOnlyLoopback, false},
      {"http://[::ffff:127.0.0.1]/", kOnlyLoopback, false},
      {"http://0.0.0.0:18446/", kOnlyLoopback, false},
      {"ftp://127.0.0.1/", kOnlyLoopback, false},
      {"127.0.0.1:18446", "not a valid URL", false},
      {"", "not a valid URL", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Endpoint endpoint = ParseEndpoint(c.url);
    if (c.refusal.empty()) {
      EXPECT_FALSE(endpoint.err) << endpoint.err.message();
      EXPECT_TRUE(endpoint.url);
    } else {
      EXPECT_EQ(endpoint.err.message(), "refusing to deliver to " + c.url + ": " + c.refusal);
      EXPECT_FALSE(endpoint.url);
    }
    EXPECT_EQ(endpoint.loopback, c.loopback);
  }
}

TEST(EndpointTest, ARefusedEndpointIsNeverContacted) {
  // The name leads to a listening collector; only the refusal keeps the report away.
  BugsnagCollector collector;
  std::string url = "http://localhost:" + std::to_string(collector.port()) + "/";
  // Deliver passes ParseEndpoint's error on unchanged, so the full text can be compared.
  EXPECT_EQ(Deliver(url, kKey, "4", "{}").message(), "refusing to deliver to " + url + ": " + kOnlyLoopback);
  EXPECT_TRUE(collector.Requests().empty());
}

TEST(EndpointTest, ALoopbackEndpointIsReachedWithoutTheEnvironmentsProxy) {
  BugsnagCollector collector;
  BugsnagCollector proxy;
  std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());
  // The proxy is a second collector, which would record the report if the transfer went through
  // it.
  ScopedEnv lower("http_proxy", proxy_url), upper("HTTP_PROXY", proxy_url), all("ALL_PROXY", proxy_url);
  ScopedEnv no_proxy("NO_PROXY", std::nullopt), no_proxy_lower("no_proxy", std::nullopt);
  ASSERT_FALSE(Deliver(collector.NotifyUrl(), kKey, "4", "{}"));
  EXPECT_EQ(collector.Requests().size(), 1u);
  EXPECT_TRUE(proxy.Requests().empty());
}

}  // namespace
}  // namespace vantlib::bugsnag
