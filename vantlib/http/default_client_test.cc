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
using ::testing::StartsWith;
using json = nlohmann::json;

// The test binary's build settings trust the test world's root.
class DefaultClientTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(server.error(), ""); }
  const std::string pki = std::string(CORVANTA_TESTWORLD_DIR) + "/pki/";
  HttpsStub server{HttpsStub::Options{"127.0.0.1", pki + "site-chain.pem", pki + "site.key"},
                   json{{"paths",
                         {{"/list.json", {{"body", "[]"}, {"headers", {{"Set-Cookie", "a=1"}}}}},
                          {"/missing", {{"status", 404}, {"body", "gone"}}},
                          {"/loop", {{"redirect", "/loop"}}}}}}};
};

TEST_F(DefaultClientTest, FetchesWithoutProductUserAgentOrCookies) {
  for (int i = 0; i < 2; ++i) {
    Response response = DefaultClientGet(Context::Background(), server.url("/list.json"));
    ASSERT_FALSE(response.err) << response.err.message();
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "[]");
  }
  auto logged = server.Requests();
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_FALSE(logged[0]["headers"].contains("User-Agent"));
  EXPECT_FALSE(logged[1]["headers"].contains("Cookie"));
}

TEST_F(DefaultClientTest, OtherStatusesComeBackWithTheirBody) {
  Response response = DefaultClientGet(Context::Background(), server.url("/missing"));
  EXPECT_FALSE(response.err);
  EXPECT_EQ(response.status, 404);
  EXPECT_EQ(response.body, "gone");
}

TEST_F(DefaultClientTest, FailuresNameMethodAndURL) {
  const std::string loop = server.url("/loop");
  EXPECT_EQ(DefaultClientGet(Context::Background(), loop).err.message(),
            "Get \"" + loop + "\": stopped after 10 redirects");
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  cancel();
  Response cancelled = DefaultClientGet(ctx, server.url("/list.json"));
  EXPECT_TRUE(cancelled.err.Is(ErrCanceled()));
  EXPECT_EQ(cancelled.err.message(), "Get \"" + server.url("/list.json") + "\": context canceled");
}

TEST_F(DefaultClientTest, GoesThroughTheProxyOfTheEnvironment) {
  Tinyproxy proxy;
  ASSERT_EQ(proxy.error(), "");
  ScopedEnv lower("https_proxy", proxy.url());
  ScopedEnv upper("HTTPS_PROXY", proxy.url());
  ScopedEnv no_lower("no_proxy", std::nullopt);
  ScopedEnv no_upper("NO_PROXY", std::nullopt);
  Response response = DefaultClientGet(Context::Background(), server.url("/list.json"));
  EXPECT_FALSE(response.err) << response.err.message();
  EXPECT_THAT(proxy.Requests(), ElementsAre(StartsWith("CONNECT 127.0.0.1:" + std::to_string(server.port()))));
}

}  // namespace
}  // namespace vantlib::http
