#pragma once

#include <sys/socket.h>

#include <optional>
#include <string>
#include <string_view>

#include "vantlib/base/error.h"
#include "vantlib/base/expected.h"
#include "vantlib/http/endpoint.h"
#include "vantlib/http/proxy_setting.h"

namespace vantlib::http {

// Where one transfer connects to.
struct Route {
  Endpoint server;   // the URL's host and port (443 or 80 when it names none)
  bool tls = false;  // https: a TLS handshake follows the TCP connect
  std::optional<ProxySetting> proxy;
  Error proxy_err;  // the environment names a proxy for this URL that cannot be used

  // Where the transfer's own TCP connections go: the proxy when there is one, else the server.
  const Endpoint& FirstHop() const { return proxy ? proxy->endpoint : server; }
};

// Why a transfer of `route` must not connect to `peer`: it is not the route's first hop.
// Whatever libcurl makes of its settings, the connection goes where the tool decided or
// nowhere: libcurl 7.88, for one, connects directly when it cannot decode a proxy's
// credentials. A first hop named by a host name is compared by its port alone.
Error CheckPeer(const Route& route, const sockaddr* peer, socklen_t length);

// The proxy that libcurl's own rules take from the environment for a URL of `scheme`
// ("http" or "https") to `host`, or none. Empty variables count as unset.
//   1. no_proxy (else NO_PROXY) names the hosts that are never proxied;
//   2. <scheme>_proxy, for https also HTTPS_PROXY (never HTTP_PROXY, which a CGI request
//      could set through a "Proxy:" header);
//   3. all_proxy, else ALL_PROXY.
// The chosen setting is checked (ParseProxySetting): one that cannot be used is an error,
// and no other variable is tried in its place. A loopback host (IsLoopbackHost) then gets
// no proxy, as with the platforms' own proxy selection: the setting is the user's for every
// other host, so a broken one is told here too, where no_proxy alone passes it over.
Expected<std::optional<ProxySetting>> ProxyFromEnvironment(std::string_view scheme, std::string_view host);

// The variable that names the proxy for URLs of `scheme` by rules 2 and 3 above, whatever
// no_proxy says, and its checked setting; nothing when no variable names one.
struct NamedProxy {
  std::string variable;
  Expected<ProxySetting> setting;
};
std::optional<NamedProxy> ProxyVariableFor(std::string_view scheme);

// The no_proxy list of the environment (no_proxy, else NO_PROXY); empty when neither is set.
std::string NoProxyFromEnvironment();

// True for "localhost" (any case, with or without a trailing dot) and the loopback addresses:
// 127.0.0.0/8, ::1 and 127.0.0.0/8 mapped into IPv6. `host` is an IPv6 literal without
// brackets.
bool IsLoopbackHost(std::string_view host);

// True when a no_proxy list excludes `host` (a name or an IPv4/IPv6 literal, without
// brackets), by libcurl's rules: "*" alone excludes every host; otherwise the comma-separated
// entries (blanks around them ignored) match a name exactly or as a domain suffix (".a.b"
// and "a.b" alike, without regard to case, trailing dots ignored), and an address exactly
// or by a CIDR prefix ("10.0.0.0/8", "fd00::/8").
bool NoProxyMatches(std::string_view host, std::string_view no_proxy);

// The route of a URL with these parts; with `env_proxy`, the proxy of the environment.
Route RouteFor(std::string_view scheme, std::string_view host, std::string_view port, bool env_proxy);

}  // namespace vantlib::http
