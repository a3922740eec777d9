#include "vantlib/http/default_client.h"

#include "vantlib/certpinning/http_client.h"

namespace vantlib::http {

using namespace std::chrono_literals;

certpinning::PhaseLimits DefaultClientLimits() { return certpinning::PhaseLimits{30s, 10s, {}}; }

Response DefaultClientGet(const Context& ctx, const std::string& url, const certpinning::PhaseLimits& limits) {
  certpinning::ClientOptions options;
  options.cookies = false;
  options.limits = limits;
  certpinning::HTTPClient client(options);
  certpinning::ClientResponse exchange = client.Do({ctx, "GET", url, {}}, certpinning::BodyLimits{});
  Response response;
  response.status = exchange.status;
  response.err = exchange.err ? exchange.err : exchange.body_err;
  if (!response.err) response.body = std::move(exchange.body);
  return response;
}

}  // namespace vantlib::http
