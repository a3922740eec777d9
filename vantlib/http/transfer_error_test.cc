#include "vantlib/http/transfer_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace vantlib::http {
namespace {

TEST(TransferErrorTest, ConnectFailuresNameTheProxyWhenThereIsOne) {
  Route direct;
  direct.server = {"127.0.0.1", 18444};
  direct.tls = true;
  EXPECT_EQ(ConnectFailureText(direct, ECONNREFUSED),
            "failed to connect to 127.0.0.1 port 18444: connection refused");
  EXPECT_EQ(ConnectFailureText(direct, 0), "failed to connect to 127.0.0.1 port 18444: couldn't connect");

  Route proxied = direct;
  proxied.proxy = ParseProxySetting("https_proxy", "http://user:secret@proxy.test:3128").value;
  EXPECT_EQ(ConnectFailureText(proxied, ECONNREFUSED),
            "could not reach proxy proxy.test port 3128: connection refused");
}

}  // namespace
}  // namespace vantlib::http
