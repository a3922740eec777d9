#include "vantlib/http/default_client.h"

#include "vantlib/certpinning/http_client.h"

namespace vantlib::http {

Response DefaultClientGet(const Context& ctx, const std::string& url) {
  certpinning::ClientOptions options;
  options.cookies = false;
  options.tls_handshake_limit_ms = 10000;
  certpinning::HTTPClient client(options);
  certpinning::ClientResponse exchange = client.Do({ctx, "GET", url, {}}, certpinning::BodyLimits{});
  Response response;
  response.status = exchange.status;
  response.err = exchange.err ? exchange.err : exchange.body_err;
  if (!response.err) response.body = std::move(exchange.body);
  return response;
}

}  // namespace vantlib::http
