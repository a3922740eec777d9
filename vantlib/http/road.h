#pragma once

#include <chrono>
#include <string>

namespace vantlib::http {

// The road one exchange took, told for its last hop (the one that answered or failed): where
// it connected, how, and where the time went by libcurl's own timing. Fields stay empty (or
// zero) where the exchange never got that far.
struct Road {
  std::string address;  // the IP and port connected to, the proxy's through one: "192.0.2.1:443", "[::1]:8443"
  std::string route;    // "direct", or the proxy as "scheme://host:port", never its credentials
  std::string http;     // the response's HTTP version: "1.0", "1.1", "2", "3"
  std::string tls;      // the TLS version of the connection to the server: "TLSv1.3"
  std::string cipher;   // its cipher suite: "TLS_AES_256_GCM_SHA384"
  int status = 0;       // the response's status
  int redirects = 0;    // redirects followed before this hop
  // Each phase's own share of the hop: the name lookup, the TCP connect, the TLS handshake
  // (with a proxy's tunnel before it), the wait for the first byte of the answer once the
  // request could go; and the whole hop. A reused connection has no lookup, connect or
  // handshake.
  std::chrono::microseconds name_lookup{0};
  std::chrono::microseconds connect{0};
  std::chrono::microseconds tls_handshake{0};
  std::chrono::microseconds first_byte{0};
  std::chrono::microseconds total{0};
};

}  // namespace vantlib::http
