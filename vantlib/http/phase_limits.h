#pragma once

#include <chrono>

namespace vantlib::http {

// Time limits of setting up one connection. Zero means no limit of its own; the request's
// context bounds every transfer as a whole.
struct PhaseLimits {
  std::chrono::milliseconds connect{0};    // from the start until TCP is up (to the server or proxy)
  std::chrono::milliseconds handshake{0};  // from TCP up until TLS is up, a proxy tunnel's set-up included
  std::chrono::milliseconds dial{0};       // both phases together
};

}  // namespace vantlib::http
