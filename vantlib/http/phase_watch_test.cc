#include "vantlib/http/phase_watch.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "vantlib/http/curl_handles.h"

namespace vantlib::http {
namespace {

// A loopback port that listens and is never served: a connection made to it waits in its
// queue, where the test sees it.
class Listener {
 public:
  // Non-blocking by fcntl: macOS has no SOCK_NONBLOCK.
  Listener() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    EXPECT_EQ(::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK), 0);
    EXPECT_EQ(::fcntl(fd_, F_SETFD, FD_CLOEXEC), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(::listen(fd_, 8), 0);
    EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = ntohs(address.sin_port);
  }
  ~Listener() { ::close(fd_); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  int port() const { return port_; }
  bool Reached() const {
    int connection = ::accept(fd_, nullptr, nullptr);
    if (connection < 0) return false;
    ::close(connection);
    return true;
  }

 private:
  int fd_;
  int port_ = 0;
};

// libcurl told to take another road than the route names (as when it reads a proxy setting
// otherwise than the tool): the connection is refused before it is made, so neither the
// server nor the proxy is reached, and the refusal says which road the request was to take.
TEST(PhaseWatchTest, ConnectionsElsewhereThanTheFirstHopAreNeverMade) {
  InitCurlOnce();
  Listener server, proxy;
  const std::string server_at = "127.0.0.1 port " + std::to_string(server.port());
  const std::string proxy_at = "127.0.0.1 port " + std::to_string(proxy.port());
  const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());
  Route direct = RouteFor("http", "127.0.0.1", std::to_string(server.port()), false);
  Route proxied = direct;
  proxied.proxy = ParseProxySetting("http_proxy", proxy_url).value;
  struct Case {
    const char* name;
    const Route& route;
    std::string libcurl_proxy;
    std::string refusal;
  } cases[] = {
      {"proxy left out", proxied, "",
       "refused to connect to " + server_at + ": the request goes through proxy " + proxy_at},
      {"proxy taken", direct, proxy_url,
       "refused to connect to " + proxy_at + ": the request goes to " + server_at + " directly"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EasyHandle easy(curl_easy_init());
    ASSERT_TRUE(easy);
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
    ASSERT_EQ(curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str()), CURLE_OK);
    ASSERT_EQ(curl_easy_setopt(easy.get(), CURLOPT_PROXY, c.libcurl_proxy.c_str()), CURLE_OK);
    ASSERT_EQ(curl_easy_setopt(easy.get(), CURLOPT_NOPROXY, ""), CURLE_OK);
    PhaseWatch watch(PhaseLimits{}, c.route);
    ASSERT_FALSE(watch.Attach(easy.get()));
    EXPECT_EQ(curl_easy_perform(easy.get()), CURLE_COULDNT_CONNECT);
    EXPECT_EQ(watch.Refusal().message(), c.refusal);
    ASSERT_FALSE(watch.Detach(easy.get()));
  }
  EXPECT_FALSE(server.Reached());
  EXPECT_FALSE(proxy.Reached());
}

}  // namespace
}  // namespace vantlib::http
