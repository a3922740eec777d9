#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantlib::http {

// A host and port as connection messages name them.
struct Endpoint {
  std::string host;  // an IPv6 literal without brackets; empty when unknown
  int port = 0;

  // "127.0.0.1 port 3128"
  std::string Text() const;
};

// A proxy that a transfer goes through: the text libcurl is given, and where that leads.
struct Proxy {
  std::string url;    // as the environment has it (it may carry credentials: never shown)
  Endpoint endpoint;  // host and port only; the default port when the text names none
};

// Where one transfer connects to.
struct Route {
  Endpoint server;   // the URL's host and port (443 or 80 when it names none)
  bool tls = false;  // https: a TLS handshake follows the TCP connect
  std::optional<Proxy> proxy;
};

// The proxy that libcurl's own rules take from the environment for a URL of `scheme`
// ("http" or "https") to `host`, or none. Empty variables count as unset.
//   1. no_proxy (else NO_PROXY) names the hosts that are never proxied;
//   2. <scheme>_proxy, for https also HTTPS_PROXY (never HTTP_PROXY, which a CGI request
//      could set through a "Proxy:" header);
//   3. all_proxy, else ALL_PROXY.
std::optional<Proxy> ProxyFromEnvironment(std::string_view scheme, std::string_view host);

// True when a no_proxy list excludes `host` (a name or an IPv4/IPv6 literal, without
// brackets), by libcurl's rules: "*" alone excludes every host; otherwise the comma-separated
// entries (blanks around them ignored) match a name exactly or as a domain suffix (".a.b"
// and "a.b" alike, without regard to case, trailing dots ignored), and an address exactly
// or by a CIDR prefix ("10.0.0.0/8", "fd00::/8").
bool NoProxyMatches(std::string_view host, std::string_view no_proxy);

// Host and port of a proxy text ("host:port", "http://user:pass@host", "[::1]:3128", ...).
// libcurl's defaults: http:// when no scheme is given; port 443 for https://, else 1080.
// The host is empty when the text is not understood.
Endpoint ProxyEndpoint(std::string_view proxy_url);

// The route of a URL with these parts; with `env_proxy`, the proxy of the environment.
Route RouteFor(std::string_view scheme, std::string_view host, std::string_view port, bool env_proxy);

}  // namespace vantlib::http
