#pragma once

#include <curl/curl.h>

#include <memory>
#include <string_view>

#include "vantlib/base/error.h"
#include "vantlib/http/curl_handles.h"

// Where reports may go. They carry the API key and the agent's identity: https anywhere,
// plain http only to a literal loopback address (127.0.0.0/8, [::1]). A name such as
// "localhost" is resolved when the report is sent, so it proves nothing and is refused.
namespace vantlib::bugsnag {

struct Endpoint {
  http::UrlHandle url;    // as libcurl parsed it; the transfer uses this very parse
  bool loopback = false;  // plain http to a loopback address
  Error err;              // set, and url empty, when the endpoint is refused
};

Endpoint ParseEndpoint(std::string_view url);

}  // namespace vantlib::bugsnag
