#include "vantlib/http/transfer_error.h"

#include <fmt/format.h>

#include "vantlib/base/error.h"

namespace vantlib::http {

std::string ConnectFailureText(const Route& route, long os_errno) {
  std::string reason = os_errno > 0 ? SystemErrorText(static_cast<int>(os_errno)) : "couldn't connect";
  if (!route.proxy) return fmt::format("failed to connect to {}: {}", route.server.Text(), reason);
  return fmt::format("could not reach proxy {}: {}", route.proxy->endpoint.Text(), reason);
}

}  // namespace vantlib::http
