#pragma once

#include "vantlib/http/client.h"
#include "vantlib/http/request.h"

namespace vantlib::http {

// The most of a body that is kept in memory, and drained after it: 2^30 bytes.
inline constexpr size_t kBodyLimit = size_t{1} << 30;

// What becomes of a response body: kept in Response::body, or read and only counted (for
// callers that have no use for it, so that it takes no memory).
enum class BodyUse { kKeep, kDiscard };

// Sends `request` once through `client`, stamped with the process-wide User-Agent (the
// header is replaced in `request` itself), and reads the body, cut at kBodyLimit without
// an error. Failures name the method and the requested URL and wrap their cause:
//   no response:          status 0, "unable to METHOD URL: <cause>"
//   body unreadable:      the response's status, empty body, "unable to METHOD URL: <cause>"
// Any status code counts as a response; nothing is retried.
Response DoRequestWithClient(Request& request, Client& client, BodyUse use = BodyUse::kKeep);

}  // namespace vantlib::http
