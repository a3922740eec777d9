#pragma once

#include <cstddef>
#include <string>

#include "vantlib/base/context.h"
#include "vantlib/http/phase_limits.h"
#include "vantlib/http/request.h"

namespace vantlib::http {

// The default client's connection set-up limits: 30 s to connect, 10 s for the TLS handshake.
PhaseLimits DefaultClientLimits();

// A GET through the platform's default client: the build's trust anchors (or the system's),
// no pinning, proxies from the environment, 30 s connect and 10 s TLS handshake limits, at
// most 10 redirects, no cookie store, no product User-Agent; `ctx` bounds the exchange.
// Failures without a response read `Get "URL": <reason>`. Only the body of a 200 answer is
// read, up to `body_limit` bytes: a longer one gives the status and the error
// `Get "URL": response body larger than N bytes`; any other status comes back without its
// body, which is left unread. A body that cannot be read gives the status and its error.
// `limits` replaces the set-up limits.
Response DefaultClientGet(const Context& ctx, const std::string& url, size_t body_limit,
                          const PhaseLimits& limits = DefaultClientLimits());

}  // namespace vantlib::http
