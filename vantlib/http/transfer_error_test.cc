#include "vantlib/http/transfer_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace vantlib::http {
namespace {

TEST(TransferErrorTest, OnlyACapitalisedFirstWordIsLowered) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"Couldn't connect to server", "couldn't connect to server"},
      {"Failed to connect to 127.0.0.1 port 9", "failed to connect to 127.0.0.1 port 9"},
      {"Recv failure: Connection reset by peer", "recv failure: Connection reset by peer"},
      {"A libcurl function was given a bad argument", "a libcurl function was given a bad argument"},
      {"SSL certificate problem: unable to get local issuer certificate",
       "SSL certificate problem: unable to get local issuer certificate"},
      {"SSL connection timeout", "SSL connection timeout"},
      {"SSL: no alternative certificate subject name matches target host name '127.0.0.1'",
       "SSL: no alternative certificate subject name matches target host name '127.0.0.1'"},
      {"CONNECT tunnel failed, response 403", "CONNECT tunnel failed, response 403"},
      {"OpenSSL SSL_connect: Connection reset by peer", "OpenSSL SSL_connect: Connection reset by peer"},
      {"X509 verification failed", "X509 verification failed"},
      {"I/O error", "I/O error"},
      {"HTTP/2 stream 1 was not closed cleanly", "HTTP/2 stream 1 was not closed cleanly"},
      {"already lower", "already lower"},
      {"", ""},
      {"S", "s"},
  };
  for (const auto& c : cases) EXPECT_EQ(LowerFirstWord(c.text), c.want) << c.text;
}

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
