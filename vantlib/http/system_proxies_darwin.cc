#include "vantlib/http/system_proxies.h"

// The libcurl that scripts/build-macos builds resolves names with the system's getaddrinfo,
// which knows the Mac's scoped (VPN) resolvers. Before each lookup libcurl asks
// SystemConfiguration for the proxy settings and drops the answer: only then does getaddrinfo
// turn an IPv4 literal into the NAT64 address of an IPv6-only network. That build links no
// framework, so its libcurl calls the two functions below instead (its build renames the
// calls), and they load the frameworks at run time. Without them the lookup still runs; only
// the literal's translation is missing. libcurl linked against the frameworks, as in the
// Homebrew build, never calls these.
namespace {

const vantlib::http::SystemProxies& Proxies() noexcept {
  static const auto* proxies = new vantlib::http::SystemProxies(vantlib::frameworks::SystemFrameworks());
  return *proxies;
}

}  // namespace

extern "C" const void* CorvantaCopySystemProxies(const void* store) noexcept { return Proxies().Copy(store); }

extern "C" void CorvantaReleaseSystemProxies(const void* proxies) noexcept { Proxies().Release(proxies); }
