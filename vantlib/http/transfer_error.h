#pragma once

#include <string>

#include "vantlib/http/route.h"

namespace vantlib::http {

// A refused or failed TCP connect, naming the proxy when there is one, with the system's
// reason (`os_errno`, 0 when unknown) instead of libcurl's generic text and elapsed time:
//   "failed to connect to 127.0.0.1 port 443: connection refused"
//   "could not reach proxy 127.0.0.1 port 3128: connection refused"
std::string ConnectFailureText(const Route& route, long os_errno);

}  // namespace vantlib::http
