#include "vantlib/http/executor.h"

#include <fmt/format.h>

#include "vantlib/log/logger.h"
#include "vantlib/useragent/user_agent.h"

namespace vantlib::http {
namespace {

// The body's release: drained (by the transfer, up to another kBodyLimit bytes) and closed.
void ReleaseBody(const ClientResponse& exchange) {
  log::Trace("draining response body");
  if (exchange.drain_err) log::Warnf("unable to drain response body: {}", exchange.drain_err);
  log::Trace("closing response body");
}

}  // namespace

Response DoRequestWithClient(Request& request, Client& client, BodyUse use) {
  log::Debugf("{} {}", request.method, ShownUrl(request.url));
  request.SetHeader("User-Agent", useragent::Get());
  const std::string prefix = fmt::format("unable to {} {}: ", request.method, request.url);

  ClientRequest sent{request.ctx, request.method, request.url, request.headers};
  ClientResponse exchange = client.Do(sent, BodyLimits{kBodyLimit, kBodyLimit, use == BodyUse::kKeep, 0});
  Response response;
  response.failure = exchange.failure;
  response.road = exchange.road;
  if (exchange.err) {
    // The client's own prefix (operation word and URL) gives way to ours.
    response.err = Error::Wrapf(prefix, exchange.err.cause() ? exchange.err.cause() : exchange.err);
    return response;
  }
  if (exchange.status <= 0) {
    response.err = Error::New(prefix + "invalid response");
    response.failure = FailedIn(Phase::kResponse, "invalid response");
    return response;
  }
  response.status = exchange.status;
  if (exchange.body_err) {
    response.err = Error::Wrapf(prefix, exchange.body_err);
  } else {
    response.body = std::move(exchange.body);
  }
  ReleaseBody(exchange);
  return response;
}

}  // namespace vantlib::http
