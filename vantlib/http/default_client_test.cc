#include "vantlib/http/default_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/https_stub.h"
#include "tests/support/scoped_env.h"
#include "tests/support/tinyproxy.h"

namespace vantlib::http {
namespace {

using corvanta::testing::HttpsStub;
using corvanta::testing::ScopedEnv;
using corvanta::testing::Tinyproxy;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using json = nlohmann::json;

constexpr size_t kLimit = 64 * 1024;
constexpr int64_t kEndless = int64_t{1} << 50;  // more than any test could read

// The test binary's build settings trust the test world's root.
class DefaultClientTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(server.error(), ""); }
  const std::string pki = std::string(CORVANTA_TESTWORLD_DIR) + "/pki/";
  HttpsStub server{
      HttpsStub::Options{"127.0.0.1", pki + "site-chain.pem", pki + "site.key"},
      json{{"paths",
            {{"/list.json", {{"body", "[]"}, {"headers", {{"Set-Cookie", "a=1"}}}}},
             {"/missing", {{"status", 404}, {"body", "gone"}}},
             {"/missing-endless", {{"status", 404}, {"generate", kEndless}}},
             {"/at-limit", {{"generate", kLimit}}},
             {"/over-limit", {{"generate", kLimit + 1}}},
             {"/endless", {{"endless", true}}},
             {"/endless-chunks", {{"endless", true}, {"chunked", true}}},
             {"/announced", {{"raw", "HTTP/1.1 200 OK\r\nContent-Length: 1000000000000\r\n\r\n[]"}}},
             {"/moved-endless", {{"endless", true}, {"status", 302}, {"headers", {{"Location", "/list.json"}}}}},
             {"/loop", {{"redirect", "/loop"}}}}}}};
};

TEST_F(DefaultClientTest, FetchesWithoutProductUserAgentOrCookies) {
  for (int i = 0; i < 2; ++i) {
    Response response = DefaultClientGet(Context::Background(), server.url("/list.json"), kLimit);
    ASSERT_FALSE(response.err) << response.err.message();
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "[]");
  }
  auto logged = server.Requests();
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_FALSE(logged[0]["headers"].contains("User-Agent"));
  EXPECT_FALSE(logged[1]["headers"].contains("Cookie"));
}

// What a hostile server sends is read no further than the limit, whatever it announces;
// the body of another status than 200 is not read at all.
TEST_F(DefaultClientTest, BodiesAreBounded) {
  struct Case {
    const char* path;
    int status;
    size_t body_size;
    std::string error;  // after `Get "URL": `; empty: none
  } cases[] = {
      {.path = "/missing", .status = 404, .body_size = 0, .error = ""},
      {.path = "/missing-endless", .status = 404, .body_size = 0, .error = ""},
      {.path = "/at-limit", .status = 200, .body_size = kLimit, .error = ""},
      {.path = "/over-limit", .status = 200, .body_size = 0, .error = "response body larger than 65536 bytes"},
      {.path = "/endless", .status = 200, .body_size = 0, .error = "response body larger than 65536 bytes"},
      {.path = "/endless-chunks", .status = 200, .body_size = 0, .error = "response body larger than 65536 bytes"},
      // The redirect's own body is left after a few KiB.
      {.path = "/moved-endless", .status = 200, .body_size = 2, .error = ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string url = server.url(c.path);
    Response response = DefaultClientGet(Context::Background(), url, kLimit);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.body.size(), c.body_size);
    EXPECT_EQ(response.err.message(), c.error.empty() ? "" : "Get \"" + url + "\": " + c.error);
  }
  // Announced, never sent: no memory is set aside for it, and the short body is an error.
  Response announced = DefaultClientGet(Context::Background(), server.url("/announced"), kLimit);
  EXPECT_EQ(announced.status, 200);
  EXPECT_EQ(announced.body, "");
  EXPECT_EQ(announced.err.message(), "transfer closed with 999999999998 bytes remaining to read");
}

TEST_F(DefaultClientTest, FailuresNameMethodAndURL) {
  const std::string loop = server.url("/loop");
  EXPECT_EQ(DefaultClientGet(Context::Background(), loop, kLimit).err.message(),
            "Get \"" + loop + "\": stopped after 10 redirects");
  auto ctx = Context::WithCancel(Context::Background());
  ctx.Cancel();
  Response cancelled = DefaultClientGet(ctx, server.url("/list.json"), kLimit);
  EXPECT_TRUE(cancelled.err.Is(ErrCanceled()));
  EXPECT_EQ(cancelled.err.message(), "Get \"" + server.url("/list.json") + "\": context canceled");
}

// A named host goes through the proxy of the environment; localhost and loopback addresses
// never do.
TEST_F(DefaultClientTest, GoesThroughTheProxyOfTheEnvironmentExceptToLoopback) {
  Tinyproxy proxy;
  ASSERT_EQ(proxy.error(), "");
  ScopedEnv lower("https_proxy", proxy.url());
  ScopedEnv upper("HTTPS_PROXY", proxy.url());
  ScopedEnv no_lower("no_proxy", std::nullopt);
  ScopedEnv no_upper("NO_PROXY", std::nullopt);
  const std::string port = std::to_string(server.port());
  Response response =
      DefaultClientGet(Context::Background(), Tinyproxy::ProxiedUrl(server.url("/list.json")), kLimit);
  EXPECT_FALSE(response.err) << response.err.message();
  EXPECT_THAT(proxy.Requests(), ElementsAre(StartsWith("CONNECT 127-0-0-1.proxied.test:" + port)));
  for (const char* host : {"127.0.0.1", "localhost"}) {
    Response direct = DefaultClientGet(Context::Background(),
                                       "https://" + std::string(host) + ":" + port + "/list.json", kLimit);
    EXPECT_FALSE(direct.err) << host << ": " << direct.err.message();
  }
  EXPECT_EQ(proxy.Requests().size(), 1u);
  EXPECT_EQ(server.Requests().size(), 3u);
}

// A proxy setting that cannot be used fails the request before any connection is made, in
// words that name the variable and what is wrong, never the password.
TEST_F(DefaultClientTest, BrokenProxySettingsFailBeforeAnyConnection) {
  ScopedEnv upper("HTTPS_PROXY", std::nullopt);
  ScopedEnv no_lower("no_proxy", std::nullopt);
  ScopedEnv no_upper("NO_PROXY", std::nullopt);
  struct Case {
    const char* value;
    std::string reason;
  } cases[] = {
      {"http://alice:S3cretPw@127.0.0.1:3128 ", "space or control character in the value"},
      {"http://alice:S3c/retPw@127.0.0.1:3128",
       "user name or password holds \"@\", \"/\", \"?\" or \"#\" unencoded (write %40, %2F, %3F, %23)"},
      {"http://alice:S3cretPw@127.0.0.1:99999", "port out of range"},
      {"http://alice:S3cretPw@[::1:3128", "malformed IPv6 address"},
      {"ftp://alice:S3cretPw@127.0.0.1:3128",
       "scheme \"ftp\" is not supported; use one of http, https, socks4, socks4a, socks5, socks5h"},
  };
  const std::string url = server.url("/list.json");
  for (const auto& c : cases) {
    ScopedEnv proxy("https_proxy", c.value);
    Response response = DefaultClientGet(Context::Background(), url, kLimit);
    EXPECT_EQ(response.status, 0);
    EXPECT_EQ(response.err.message(), "Get \"" + url + "\": invalid proxy setting in https_proxy: " + c.reason);
  }
  EXPECT_THAT(server.Requests(), IsEmpty());
}

// Credentials in the setting reach the proxy, percent-encoding undone, and show nowhere.
TEST_F(DefaultClientTest, ProxyCredentialsGoToTheProxyOnly) {
  Tinyproxy proxy(Tinyproxy::Login{"alice", "S3cret-Pw"});
  ASSERT_EQ(proxy.error(), "");
  ScopedEnv upper("HTTPS_PROXY", std::nullopt);
  ScopedEnv no_lower("no_proxy", std::nullopt);
  ScopedEnv no_upper("NO_PROXY", std::nullopt);
  const std::string at = "@127.0.0.1:" + std::to_string(proxy.port());
  const std::string url = Tinyproxy::ProxiedUrl(server.url("/list.json"));
  {
    ScopedEnv lower("https_proxy", "http://alice:S3cret%2DPw" + at);
    Response response = DefaultClientGet(Context::Background(), url, kLimit);
    EXPECT_FALSE(response.err) << response.err.message();
    EXPECT_EQ(response.status, 200);
    EXPECT_THAT(proxy.Requests(),
                ElementsAre(StartsWith("CONNECT 127-0-0-1.proxied.test:" + std::to_string(server.port()))));
  }
  ScopedEnv lower("https_proxy", "http://alice:Wr0ngPw" + at);
  Response refused = DefaultClientGet(Context::Background(), url, kLimit);
  EXPECT_EQ(refused.err.message(), "Get \"" + url + "\": CONNECT tunnel failed, response 401");
}

}  // namespace
}  // namespace vantlib::http
