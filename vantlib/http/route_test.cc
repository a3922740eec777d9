#include "vantlib/http/route.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/scoped_env.h"

namespace vantlib::http {
namespace {

using corvanta::testing::ScopedEnv;

TEST(RouteTest, NoProxyListsMatchLikeLibcurl) {
  struct Case {
    const char* host;
    const char* no_proxy;
    bool excluded;
  } cases[] = {
      {"example.com", "*", true},
      {"example.com", "", false},
      {"example.com", "example.com", true},
      {"www.example.com", "example.com", true},
      {"www.example.com", ".example.com", true},
      {"WWW.Example.COM.", "example.com.", true},
      {"nonexample.com", "example.com", false},
      {"example.com", "www.example.com", false},
      {"example.com", "other.org, example.com", true},
      {"example.com", "other.org,,example.com", true},
      {"example.com", "other.org example.com", false},  // blanks do not separate entries
      {"example.com", "*, other.org", false},           // "*" only counts alone
      {"10.1.2.3", "10.0.0.0/8", true},
      {"11.1.2.3", "10.0.0.0/8", false},
      {"10.1.2.3", "10.1.2.3", true},
      {"10.1.2.3", "10.1.2.4", false},
      {"10.1.2.3", "10.1.2.0/33", false},
      {"10.1.2.3", "10.1.2.2/31", true},
      {"::1", "::1", true},
      {"fd00::5", "fd00::/8", true},
      {"fe80::5", "fd00::/8", false},
      {"10.1.2.3", "10.example.com", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NoProxyMatches(c.host, c.no_proxy), c.excluded) << c.host << " against " << c.no_proxy;
  }
}

TEST(RouteTest, EnvironmentProxyByScheme) {
  const std::array<const char*, 8> names = {"no_proxy",    "NO_PROXY",    "http_proxy", "HTTP_PROXY",
                                            "https_proxy", "HTTPS_PROXY", "all_proxy",  "ALL_PROXY"};
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> env;
    const char* scheme;
    std::optional<std::string> want;
  } cases[] = {
      {.name = "nothing set", .env = {}, .scheme = "https", .want = std::nullopt},
      {.name = "https lower",
       .env = {{"https_proxy", "a:1"}, {"HTTPS_PROXY", "b:1"}},
       .scheme = "https",
       .want = "a:1"},
      {.name = "https upper", .env = {{"HTTPS_PROXY", "b:1"}}, .scheme = "https", .want = "b:1"},
      {.name = "empty counts as unset",
       .env = {{"https_proxy", ""}, {"HTTPS_PROXY", "b:1"}},
       .scheme = "https",
       .want = "b:1"},
      {.name = "http lower only", .env = {{"HTTP_PROXY", "b:1"}}, .scheme = "http", .want = std::nullopt},
      {.name = "http lower", .env = {{"http_proxy", "a:1"}}, .scheme = "http", .want = "a:1"},
      {.name = "other scheme's proxy unused",
       .env = {{"http_proxy", "a:1"}},
       .scheme = "https",
       .want = std::nullopt},
      {.name = "all_proxy last",
       .env = {{"all_proxy", "c:1"}, {"ALL_PROXY", "d:1"}},
       .scheme = "https",
       .want = "c:1"},
      {.name = "ALL_PROXY", .env = {{"ALL_PROXY", "d:1"}}, .scheme = "http", .want = "d:1"},
      {.name = "scheme first",
       .env = {{"https_proxy", "a:1"}, {"all_proxy", "c:1"}},
       .scheme = "https",
       .want = "a:1"},
      {.name = "no_proxy excludes",
       .env = {{"https_proxy", "a:1"}, {"no_proxy", "service.test"}},
       .scheme = "https",
       .want = std::nullopt},
      {.name = "NO_PROXY excludes",
       .env = {{"https_proxy", "a:1"}, {"NO_PROXY", "*"}},
       .scheme = "https",
       .want = std::nullopt},
      {.name = "no_proxy before NO_PROXY",
       .env = {{"https_proxy", "a:1"}, {"no_proxy", "other.test"}, {"NO_PROXY", "*"}},
       .scheme = "https",
       .want = "a:1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::unique_ptr<ScopedEnv>> env;
    for (const char* name : names) env.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
    for (const auto& [name, value] : c.env) env.push_back(std::make_unique<ScopedEnv>(name, value));
    Expected<std::optional<ProxySetting>> proxy = ProxyFromEnvironment(c.scheme, "service.test");
    EXPECT_FALSE(proxy.err) << proxy.err.message();
    EXPECT_EQ(proxy.value ? std::optional(proxy.value->url) : std::nullopt, c.want);
    Route route = RouteFor(c.scheme, "service.test", "", true);
    EXPECT_EQ(route.proxy.has_value(), c.want.has_value());
    EXPECT_FALSE(RouteFor(c.scheme, "service.test", "", false).proxy.has_value());
  }
}

// The variable chosen is checked; a broken one is not passed over for the next in line.
TEST(RouteTest, ABrokenProxySettingIsAnErrorOfItsRoute) {
  ScopedEnv no_lower("no_proxy", std::nullopt), no_upper("NO_PROXY", std::nullopt);
  ScopedEnv lower("https_proxy", std::nullopt), all("all_proxy", "http://127.0.0.1:3128");
  ScopedEnv upper("HTTPS_PROXY", "http://alice:S3cretPw@127.0.0.1:99999");
  Route route = RouteFor("https", "service.test", "", true);
  EXPECT_FALSE(route.proxy.has_value());
  EXPECT_EQ(route.proxy_err.message(), "invalid proxy setting in HTTPS_PROXY: port out of range");
  EXPECT_FALSE(RouteFor("https", "service.test", "", false).proxy_err);  // no proxy wanted: not read
  ScopedEnv excluded("no_proxy", "service.test");
  EXPECT_FALSE(RouteFor("https", "service.test", "", true).proxy_err);  // never used for this host
}

// Loopback hosts are reached directly whatever proxy the environment names; a broken
// setting is still told for them.
TEST(RouteTest, LoopbackHostsAreReachedDirectly) {
  std::vector<std::unique_ptr<ScopedEnv>> env;
  for (const char* name : {"no_proxy", "NO_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    env.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
  }
  ScopedEnv proxy("https_proxy", "http://127.0.0.1:3128");
  for (const char* host :
       {"127.0.0.1", "127.255.0.9", "::1", "::ffff:127.0.0.2", "localhost", "LocalHost", "localhost."}) {
    EXPECT_TRUE(IsLoopbackHost(host)) << host;
    Route route = RouteFor("https", host, "", true);
    EXPECT_FALSE(route.proxy.has_value()) << host;
    EXPECT_FALSE(route.proxy_err) << host;
  }
  for (const char* host : {"128.0.0.1", "126.255.255.255", "0.0.0.0", "::2", "::ffff:10.0.0.1", "localhost.test",
                           "mylocalhost", "127-0-0-1.proxied.test", "service.test"}) {
    EXPECT_FALSE(IsLoopbackHost(host)) << host;
    EXPECT_TRUE(RouteFor("https", host, "", true).proxy.has_value()) << host;
  }
  ScopedEnv broken("https_proxy", "http://alice:S3c%0aret@127.0.0.1:3128");
  EXPECT_EQ(RouteFor("https", "127.0.0.1", "", true).proxy_err.message(),
            "invalid proxy setting in https_proxy: user name or password decodes to a control character "
            "(%00 to %1F, %7F)");
}

// A connection goes to the route's first hop or nowhere: the proxy's address and port when
// the proxy is named by an address, its port when it is named by a host name.
TEST(RouteTest, OnlyTheFirstHopIsConnectedTo) {
  auto peer = [](const char* address, int port) {
    sockaddr_storage storage{};
    if (inet_pton(AF_INET, address, &reinterpret_cast<sockaddr_in&>(storage).sin_addr) == 1) {
      storage.ss_family = AF_INET;
      reinterpret_cast<sockaddr_in&>(storage).sin_port = htons(static_cast<uint16_t>(port));
    } else {
      EXPECT_EQ(inet_pton(AF_INET6, address, &reinterpret_cast<sockaddr_in6&>(storage).sin6_addr), 1);
      storage.ss_family = AF_INET6;
      reinterpret_cast<sockaddr_in6&>(storage).sin6_port = htons(static_cast<uint16_t>(port));
    }
    return storage;
  };
  auto route = [](const char* server, int port, const char* proxy) {
    Route r;
    r.server = {server, port};
    if (proxy) r.proxy = ParseProxySetting("https_proxy", proxy).value;
    return r;
  };
  const std::string bypassed = "refused to connect to 127.0.0.1 port 443: the request goes through proxy ";
  struct Case {
    const char* name;
    Route route;
    sockaddr_storage peer;
    std::string refusal;  // empty: allowed
  } cases[] = {
      {"direct", route("127.0.0.1", 443, nullptr), peer("127.0.0.1", 443), ""},
      {"direct by name", route("service.test", 443, nullptr), peer("192.0.2.7", 443), ""},
      {"direct, IPv6", route("::1", 443, nullptr), peer("::1", 443), ""},
      {"through the proxy", route("service.test", 443, "http://127.0.0.1:3128"), peer("127.0.0.1", 3128), ""},
      {"through a proxy named by a host name", route("service.test", 443, "http://proxy.test:3128"),
       peer("192.0.2.9", 3128), ""},
      {"through a proxy with a zone", route("service.test", 443, "http://[fe80::1%25eth0]:3128"),
       peer("fe80::1", 3128), ""},
      {"proxy bypassed", route("127.0.0.1", 443, "http://127.0.0.1:3128"), peer("127.0.0.1", 443),
       bypassed + "127.0.0.1 port 3128"},
      {"proxy bypassed for a name", route("127.0.0.1", 443, "http://proxy.test:3128"), peer("127.0.0.1", 443),
       bypassed + "proxy.test port 3128"},
      {"another proxy's address", route("service.test", 443, "http://127.0.0.1:3128"), peer("127.0.0.2", 3128),
       "refused to connect to 127.0.0.2 port 3128: the request goes through proxy 127.0.0.1 port 3128"},
      {"a proxy taken", route("127.0.0.1", 443, nullptr), peer("127.0.0.1", 3128),
       "refused to connect to 127.0.0.1 port 3128: the request goes to 127.0.0.1 port 443 directly"},
      {"IPv6 elsewhere", route("::1", 443, nullptr), peer("::2", 443),
       "refused to connect to ::2 port 443: the request goes to ::1 port 443 directly"},
  };
  for (const Case& c : cases) {
    Error err = CheckPeer(c.route, reinterpret_cast<const sockaddr*>(&c.peer), sizeof c.peer);
    EXPECT_EQ(err.message(), c.refusal) << c.name;
  }
  sockaddr_storage unix_peer{};
  unix_peer.ss_family = AF_UNIX;
  EXPECT_EQ(
      CheckPeer(route("127.0.0.1", 443, nullptr), reinterpret_cast<const sockaddr*>(&unix_peer), sizeof unix_peer)
          .message(),
      "refused to connect to an unknown address port 0: the request goes to 127.0.0.1 port 443 directly");
}

}  // namespace
}  // namespace vantlib::http
