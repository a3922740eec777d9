#pragma once

#include <curl/curl.h>

#include <string>

#include "vantlib/http/road.h"
#include "vantlib/http/route.h"

namespace vantlib::http {

// The TLS version and cipher of a transfer's connection to the server. libcurl lets the
// connection go when the transfer ends, so they are noted while it runs: when the answer's
// head arrives, or while the transfer waits on an answer that does not come.
struct TlsNote {
  std::string version;  // "TLSv1.3"
  std::string cipher;
  bool noted = false;

  // Notes them once the connection's handshake is done; called from libcurl's callbacks, so
  // it throws nothing.
  void Take(CURL* easy) noexcept;
};

// The road of a transfer that ended, by libcurl's own record of it: the address connected
// to (`tried`, where the latest connection was to go, when none came up), the response's HTTP
// version and status, and each phase's share of libcurl's timings.
Road ReadRoad(CURL* easy, const Route& route, const TlsNote& tls, int redirects, const std::string& tried);

}  // namespace vantlib::http
