#pragma once

#include <string>

#include "vantlib/base/context.h"
#include "vantlib/http/request.h"

namespace vantlib::http {

// A GET through the platform's default client: the build's trust anchors (or the system's),
// no pinning, proxies from the environment, 30 s connect and 10 s TLS handshake limits, at
// most 10 redirects, no cookie store, no product User-Agent; `ctx` bounds the exchange.
// Failures without a response read `Get "URL": <reason>`; any status comes back with its
// whole body (no size limit); a body that cannot be read gives the status and its error.
Response DefaultClientGet(const Context& ctx, const std::string& url);

}  // namespace vantlib::http
