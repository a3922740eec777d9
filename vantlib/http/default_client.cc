#include "vantlib/http/default_client.h"

#include <fmt/format.h>

#include "vantlib/base/text_forms.h"
#include "vantlib/http/client.h"

namespace vantlib::http {

using namespace std::chrono_literals;

PhaseLimits DefaultClientLimits() { return PhaseLimits{30s, 10s, {}}; }

Response DefaultClientGet(const Context& ctx, const std::string& url, size_t body_limit,
                          const PhaseLimits& limits) {
  ClientOptions options;
  options.cookies = false;
  options.limits = limits;
  Client client(options);
  BodyLimits body{body_limit, 0, true, 200};
  ClientResponse exchange = client.Do({ctx, "GET", url, {}}, body);
  Response response;
  response.status = exchange.status;
  response.err = exchange.err ? exchange.err : exchange.body_err;
  response.failure = exchange.failure;
  response.road = exchange.road;
  if (!response.err && exchange.body_cut) {
    response.err = Error::New(fmt::format("{} {}: response body larger than {} bytes", OperationWord("GET"),
                                          text::Quote(url), body_limit));
    response.failure = FailedIn(Phase::kReadingBody, fmt::format("body larger than {} bytes", body_limit));
  }
  if (!response.err) response.body = std::move(exchange.body);
  return response;
}

}  // namespace vantlib::http
