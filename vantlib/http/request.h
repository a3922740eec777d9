#pragma once

#include <string>
#include <utility>
#include <vector>

#include "vantlib/base/context.h"
#include "vantlib/base/error.h"
#include "vantlib/base/expected.h"
#include "vantlib/http/failure.h"
#include "vantlib/http/road.h"

namespace vantlib::http {

// A prepared HTTP request without a body.
struct Request {
  std::string method;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // in sending order
  Context ctx = Context::Background();

  // Sets `name` (case-insensitive) to `value`: replaces the first such header and drops
  // any others, or adds it when absent.
  void SetHeader(const std::string& name, const std::string& value);
};

// A request for `url` under `ctx`. An empty method means GET. Fails on a method that is
// no HTTP token (`net/http: invalid method "..."`) or a URL that is not absolute
// (`parse "URL": <reason>`).
Expected<Request> NewRequestWithContext(const Context& ctx, std::string method, std::string url);

// What an exchange produced.
struct Response {
  int status = 0;
  std::string body;
  Error err;
  Failure failure;  // with `err`: the phase that failed and why, in a few words
  Road road;        // the road the exchange took, whatever its outcome
};

}  // namespace vantlib::http
