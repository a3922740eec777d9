#include "vantlib/http/route.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>
#include "vantlib/base/ascii.h"

namespace vantlib::http {
namespace {

constexpr int kDefaultProxyPort = 1080;
constexpr int kHttpsPort = 443;
constexpr int kHttpPort = 80;
constexpr size_t kMaxHostLength = 255;

std::optional<std::string> EnvValue(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// An address and its length in bytes (4 or 16), or length 0.
struct Address {
  std::array<unsigned char, 16> bytes{};
  size_t length = 0;
};

Address ParseAddress(std::string_view text) {
  Address address;
  std::string copy(text);
  if (inet_pton(AF_INET, copy.c_str(), address.bytes.data()) == 1) {
    address.length = 4;
  } else if (inet_pton(AF_INET6, copy.c_str(), address.bytes.data()) == 1) {
    address.length = 16;
  }
  return address;
}

// `pattern` is an address, or an address and a prefix length ("10.0.0.0/8").
bool AddressMatches(const Address& host, std::string_view pattern) {
  size_t slash = pattern.find('/');
  Address network = ParseAddress(pattern.substr(0, slash));
  if (network.length != host.length) return false;
  size_t bits = host.length * 8;
  if (slash != std::string_view::npos) {
    bits = static_cast<size_t>(std::atoi(std::string(pattern.substr(slash + 1)).c_str()));
    if (bits == 0) bits = host.length * 8;  // libcurl reads a zero length as the whole address
    if (bits > host.length * 8) return false;
  }
  size_t whole = bits / 8;
  if (std::memcmp(host.bytes.data(), network.bytes.data(), whole) != 0) return false;
  if (bits % 8 == 0) return true;
  auto mask = static_cast<unsigned char>(0xff << (8 - bits % 8));
  return (host.bytes[whole] & mask) == (network.bytes[whole] & mask);
}

bool NameMatches(std::string_view name, std::string_view pattern) {
  if (!pattern.empty() && pattern.back() == '.') pattern.remove_suffix(1);
  if (!pattern.empty() && pattern.front() == '.') pattern.remove_prefix(1);
  if (pattern.size() == name.size()) return ascii::EqualFold(pattern, name);
  if (pattern.size() > name.size()) return false;
  return name[name.size() - pattern.size() - 1] == '.' && ascii::EqualFold(pattern, name.substr(name.size() - pattern.size()));
}

bool ValidHost(std::string_view host) {
  if (host.empty() || host.size() > kMaxHostLength) return false;
  return std::all_of(host.begin(), host.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' || c == ':' || c == '%';
  });
}

// "443" -> 443; 0 for anything that is not a port number.
int ParsePort(std::string_view text) {
  if (text.empty() || text.size() > 5) return 0;
  int port = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return 0;
    port = port * 10 + (c - '0');
  }
  return port <= 65535 ? port : 0;
}

}  // namespace

std::string Endpoint::Text() const { return fmt::format("{} port {}", host, port); }

bool NoProxyMatches(std::string_view host, std::string_view no_proxy) {
  if (no_proxy.empty()) return false;
  if (no_proxy == "*") return true;
  Address address = ParseAddress(host);
  if (address.length == 0 && !host.empty() && host.back() == '.') host.remove_suffix(1);
  size_t i = 0;
  while (i < no_proxy.size()) {
    while (i < no_proxy.size() && IsBlank(no_proxy[i])) ++i;
    size_t start = i;
    while (i < no_proxy.size() && !IsBlank(no_proxy[i]) && no_proxy[i] != ',') ++i;
    std::string_view pattern = no_proxy.substr(start, i - start);
    if (!pattern.empty() && (address.length ? AddressMatches(address, pattern) : NameMatches(host, pattern))) {
      return true;
    }
    while (i < no_proxy.size() && IsBlank(no_proxy[i])) ++i;
    if (i >= no_proxy.size() || no_proxy[i] != ',') break;  // entries are separated by commas only
    while (i < no_proxy.size() && no_proxy[i] == ',') ++i;
  }
  return false;
}

std::optional<Proxy> ProxyFromEnvironment(std::string_view scheme, std::string_view host) {
  std::optional<std::string> no_proxy = EnvValue("no_proxy");
  if (!no_proxy) no_proxy = EnvValue("NO_PROXY");
  if (no_proxy && NoProxyMatches(host, *no_proxy)) return std::nullopt;
  std::string name = ascii::ToLower(scheme) + "_proxy";
  std::optional<std::string> url = EnvValue(name.c_str());
  if (!url && name != "http_proxy") {
    url = EnvValue(ascii::ToUpper(name).c_str());
  }
  if (!url) url = EnvValue("all_proxy");
  if (!url) url = EnvValue("ALL_PROXY");
  if (!url) return std::nullopt;
  return Proxy{*url, ProxyEndpoint(*url)};
}

Endpoint ProxyEndpoint(std::string_view proxy_url) {
  std::string scheme = "http";
  if (size_t sep = proxy_url.find("://"); sep != std::string_view::npos) {
    scheme = ascii::ToLower(proxy_url.substr(0, sep));
    proxy_url.remove_prefix(sep + 3);
  }
  std::string_view authority = proxy_url.substr(0, proxy_url.find_first_of("/?#"));
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return {};
    host = authority.substr(1, close - 1);
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return {};
    if (!rest.empty()) port = rest.substr(1);
  } else if (size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  int number = port.empty() ? (scheme == "https" ? kHttpsPort : kDefaultProxyPort) : ParsePort(port);
  if (number == 0 || !ValidHost(host)) return {};
  return Endpoint{std::string(host), number};
}

Route RouteFor(std::string_view scheme, std::string_view host, std::string_view port, bool env_proxy) {
  Route route;
  route.tls = scheme == "https";
  int number = ParsePort(port);
  route.server = Endpoint{std::string(host), number ? number : (route.tls ? kHttpsPort : kHttpPort)};
  if (env_proxy) route.proxy = ProxyFromEnvironment(scheme, host);
  return route;
}

}  // namespace vantlib::http
