#include "vantlib/http/endpoint.h"

#include <fmt/format.h>

namespace vantlib::http {

std::string Endpoint::Text() const { return fmt::format("{} port {}", host, port); }

}  // namespace vantlib::http
