#pragma once

#include <string>

namespace vantlib::http {

// A host and port as connection messages name them.
struct Endpoint {
  std::string host;  // an IPv6 literal without brackets; empty when unknown
  int port = 0;

  // "127.0.0.1 port 3128"
  std::string Text() const;
};

}  // namespace vantlib::http
