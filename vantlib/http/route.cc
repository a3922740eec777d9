#include "vantlib/http/route.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vantlib/base/ascii.h"

namespace vantlib::http {
namespace {

constexpr int kHttpsPort = 443;
constexpr int kHttpPort = 80;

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
  return name[name.size() - pattern.size() - 1] == '.' &&
         ascii::EqualFold(pattern, name.substr(name.size() - pattern.size()));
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

std::optional<NamedProxy> ProxyVariableFor(std::string_view scheme) {
  std::string lower = ascii::ToLower(scheme) + "_proxy";
  std::vector<std::string> names = {lower};
  if (lower != "http_proxy") names.push_back(ascii::ToUpper(lower));
  names.insert(names.end(), {"all_proxy", "ALL_PROXY"});
  for (const std::string& name : names) {
    std::optional<std::string> value = EnvValue(name.c_str());
    if (value) return NamedProxy{name, ParseProxySetting(name, *value)};
  }
  return std::nullopt;
}

std::string NoProxyFromEnvironment() {
  std::optional<std::string> no_proxy = EnvValue("no_proxy");
  if (!no_proxy) no_proxy = EnvValue("NO_PROXY");
  return no_proxy.value_or("");
}

Expected<std::optional<ProxySetting>> ProxyFromEnvironment(std::string_view scheme, std::string_view host) {
  if (NoProxyMatches(host, NoProxyFromEnvironment())) return std::optional<ProxySetting>();
  std::optional<NamedProxy> named = ProxyVariableFor(scheme);
  if (!named) return std::optional<ProxySetting>();
  if (named->setting.err) return named->setting.err;
  if (IsLoopbackHost(host)) return std::optional<ProxySetting>();
  return std::optional<ProxySetting>(std::move(named->setting.value));
}

bool IsLoopbackHost(std::string_view host) {
  Address address = ParseAddress(host);
  if (address.length == 4) return address.bytes[0] == 127;
  if (address.length == 16) {
    static constexpr std::array<unsigned char, 16> kLoopback6 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static constexpr std::array<unsigned char, 12> kMapped = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return address.bytes == kLoopback6 ||
           (std::equal(kMapped.begin(), kMapped.end(), address.bytes.begin()) && address.bytes[12] == 127);
  }
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  return ascii::EqualFold(host, "localhost");
}

Error CheckPeer(const Route& route, const sockaddr* peer, socklen_t length) {
  const Endpoint& hop = route.FirstHop();
  Address address;
  int port = 0;
  if (peer->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(peer);
    std::memcpy(address.bytes.data(), &in->sin_addr, 4);
    address.length = 4;
    port = ntohs(in->sin_port);
  } else if (peer->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(peer);
    std::memcpy(address.bytes.data(), &in6->sin6_addr, 16);
    address.length = 16;
    port = ntohs(in6->sin6_port);
  }
  // A zone ("fe80::1%eth0") does not take part: the address is the same on either side.
  Address expected = ParseAddress(std::string_view(hop.host).substr(0, hop.host.find('%')));
  bool same_address =
      expected.length == 0 || (expected.length == address.length &&
                               std::memcmp(expected.bytes.data(), address.bytes.data(), address.length) == 0);
  if (address.length != 0 && port == hop.port && same_address) return Error();
  char text[INET6_ADDRSTRLEN] = "an unknown address";
  if (address.length != 0)
    inet_ntop(address.length == 4 ? AF_INET : AF_INET6, address.bytes.data(), text, sizeof text);
  std::string refused = Endpoint{text, port}.Text();
  if (route.proxy) {
    return Error::New(
        fmt::format("refused to connect to {}: the request goes through proxy {}", refused, hop.Text()));
  }
  return Error::New(fmt::format("refused to connect to {}: the request goes to {} directly", refused, hop.Text()));
}

Route RouteFor(std::string_view scheme, std::string_view host, std::string_view port, bool env_proxy) {
  Route route;
  route.tls = scheme == "https";
  int number = ParsePort(port);
  route.server = Endpoint{std::string(host), number ? number : (route.tls ? kHttpsPort : kHttpPort)};
  if (env_proxy) {
    Expected<std::optional<ProxySetting>> proxy = ProxyFromEnvironment(scheme, host);
    route.proxy = std::move(proxy.value);
    route.proxy_err = proxy.err;
  }
  return route;
}

}  // namespace vantlib::http
