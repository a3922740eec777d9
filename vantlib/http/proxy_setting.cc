#include "vantlib/http/proxy_setting.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "vantlib/base/ascii.h"
#include "vantlib/base/text_forms.h"

namespace vantlib::http {
namespace {

constexpr int kDefaultProxyPort = 1080;
constexpr int kHttpsProxyPort = 443;
constexpr int kMaxPort = 65535;
constexpr size_t kMaxHostLength = 255;
constexpr size_t kMaxSchemeLength = 32;
// Shorter credentials turn up by chance in ordinary values (PATH, LANG); a variable is not
// dropped for them, nor for the user name before a password, often the login name (HOME).
constexpr size_t kMinSecretInOtherValue = 4;

bool IsAlpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool IsAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool IsControl(char c) { return static_cast<unsigned char>(c) < ' ' || c == 0x7f; }

// The scheme separator, when it comes before any '@': one after it lies in the user
// information or the path.
size_t SchemeEnd(std::string_view value) {
  size_t sep = value.find("://");
  return sep != std::string_view::npos && value.substr(0, sep).find('@') == std::string_view::npos
             ? sep
             : std::string_view::npos;
}

// What follows the scheme separator, or the whole value when there is none.
std::string_view AfterScheme(std::string_view value) {
  size_t sep = SchemeEnd(value);
  return sep == std::string_view::npos ? value : value.substr(sep + 3);
}

// The user information, up to the last '@' (which the user meant as its end even when the
// password holds an unencoded '@' or '/'), whether or not the rest is well-formed.
std::string_view UserInformation(std::string_view value) {
  std::string_view rest = AfterScheme(value);
  size_t at = rest.rfind('@');
  return at == std::string_view::npos ? std::string_view() : rest.substr(0, at);
}

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  c = ascii::ToLower(c);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// "%2F" -> "/"; a '%' not followed by two hexadecimal digits stays as it is, as with libcurl.
std::string PercentDecoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

void AddUnique(std::vector<std::string>& texts, std::string text) {
  if (!text.empty() && std::find(texts.begin(), texts.end(), text) == texts.end())
    texts.push_back(std::move(text));
}

// What gives the proxy's credentials away: the user information as written (a user name
// alone may be a token), and the password as written and decoded.
std::vector<std::string> Credentials(std::string_view value) {
  std::string_view userinfo = UserInformation(value);
  std::vector<std::string> credentials;
  AddUnique(credentials, std::string(userinfo));
  if (size_t colon = userinfo.find(':'); colon != std::string_view::npos) {
    AddUnique(credentials, std::string(userinfo.substr(colon + 1)));
    AddUnique(credentials, PercentDecoded(userinfo.substr(colon + 1)));
  }
  return credentials;
}

// The credentials and the user name: nothing of the user information may show.
std::vector<std::string> Secrets(std::string_view value) {
  std::vector<std::string> secrets = Credentials(value);
  std::string_view userinfo = UserInformation(value);
  AddUnique(secrets, PercentDecoded(userinfo.substr(0, userinfo.find(':'))));
  return secrets;
}

bool ValidScheme(std::string_view scheme) {
  return !scheme.empty() && scheme.size() <= kMaxSchemeLength && IsAlpha(scheme[0]) &&
         std::all_of(scheme.begin(), scheme.end(),
                     [](char c) { return IsAlnum(c) || c == '+' || c == '-' || c == '.'; });
}

// The proxy schemes this libcurl speaks: an HTTPS proxy needs its TLS support for proxies.
std::vector<std::string> SupportedSchemes() {
  std::vector<std::string> schemes = {"http"};
  if (curl_version_info(CURLVERSION_NOW)->features & CURL_VERSION_HTTPS_PROXY) schemes.push_back("https");
  for (const char* socks : {"socks4", "socks4a", "socks5", "socks5h"}) schemes.push_back(socks);
  return schemes;
}

// The lower-case scheme, "http" when the value names none; the error is the reason, which
// names a scheme only when it is well-formed.
Expected<std::string> ParseScheme(std::string_view value) {
  size_t sep = SchemeEnd(value);
  if (sep == std::string_view::npos) return std::string("http");
  std::string_view written = value.substr(0, sep);
  if (!ValidScheme(written)) return Error::New("malformed scheme");
  std::string scheme = ascii::ToLower(written);
  std::vector<std::string> supported = SupportedSchemes();
  if (std::find(supported.begin(), supported.end(), scheme) == supported.end()) {
    return Error::New(
        fmt::format("scheme {} is not supported; use one of {}", text::Quote(scheme), fmt::join(supported, ", ")));
  }
  return scheme;
}

bool ValidHostName(std::string_view host) {
  return host.size() <= kMaxHostLength && std::all_of(host.begin(), host.end(), [](char c) {
           return IsAlnum(c) || c == '.' || c == '-' || c == '_';
         });
}

// "[::1]" or "[fe80::1%25en0]" (the zone also with a bare '%') -> "::1", "fe80::1%en0"; empty
// when the literal is broken.
std::string BracketedAddress(std::string_view literal) {
  std::string_view inside = literal.substr(1, literal.size() - 2);
  size_t percent = inside.find('%');
  std::string address(inside.substr(0, percent));
  unsigned char bytes[16];
  if (inet_pton(AF_INET6, address.c_str(), bytes) != 1) return "";
  if (percent == std::string_view::npos) return address;
  std::string_view zone = inside.substr(percent + 1);
  if (zone.starts_with("25")) zone.remove_prefix(2);
  bool zone_ok = !zone.empty() && std::all_of(zone.begin(), zone.end(), [](char c) {
    return IsAlnum(c) || c == '.' || c == '_' || c == '~' || c == '-';
  });
  return zone_ok ? address + "%" + std::string(zone) : "";
}

// "443" -> 443, "" -> `default_port` (libcurl's reading of "host:"); the error is the reason.
Expected<int> ParsePort(std::string_view port, int default_port) {
  if (port.empty()) return default_port;
  if (!std::all_of(port.begin(), port.end(), IsDigit)) return Error::New("port is not a number");
  std::string_view digits = port.substr(std::min(port.find_first_not_of('0'), port.size()));
  if (digits.empty() || digits.size() > 5 || std::stoi(std::string(digits)) > kMaxPort) {
    return Error::New("port out of range");
  }
  return std::stoi(std::string(digits));
}

// "host:port", "host", "[v6]:port"; the error is the reason, which never quotes the text.
Expected<Endpoint> ParseHostAndPort(std::string_view authority, int default_port) {
  std::string host;
  std::string_view port;
  if (authority.starts_with('[')) {
    size_t close = authority.find(']');
    if (close != std::string_view::npos) host = BracketedAddress(authority.substr(0, close + 1));
    std::string_view after = close == std::string_view::npos ? "" : authority.substr(close + 1);
    if (host.empty() || (!after.empty() && after.front() != ':')) return Error::New("malformed IPv6 address");
    if (!after.empty()) port = after.substr(1);
  } else {
    size_t colon = authority.find(':');
    if (colon != std::string_view::npos && authority.find(':', colon + 1) != std::string_view::npos) {
      return Error::New("IPv6 address without brackets");
    }
    host = std::string(authority.substr(0, colon));
    if (host.empty()) return Error::New("host name missing");
    if (!ValidHostName(host)) return Error::New("malformed host name");
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  Expected<int> number = ParsePort(port, default_port);
  if (number.err) return number.err;
  return Endpoint{host, number.value};
}

}  // namespace

std::string ProxySetting::Shown() const {
  bool ipv6 = endpoint.host.find(':') != std::string::npos;
  return fmt::format("{}://{}{}{}:{}", scheme, ipv6 ? "[" : "", endpoint.host, ipv6 ? "]" : "", endpoint.port);
}

Expected<ProxySetting> ParseProxySetting(std::string_view variable, std::string_view value) {
  // No reason below quotes the value: any part of it may be a misplaced password.
  auto invalid = [&](std::string_view reason) {
    return Error::New(fmt::format("invalid proxy setting in {}: {}", variable, reason));
  };
  ProxySetting proxy;
  proxy.url = std::string(value);
  proxy.secrets = Secrets(value);
  if (std::any_of(value.begin(), value.end(), [](char c) { return c == ' ' || IsControl(c); })) {
    return invalid("space or control character in the value");
  }
  Expected<std::string> scheme = ParseScheme(value);
  if (scheme.err) return invalid(scheme.err.message());
  proxy.scheme = std::move(scheme.value);
  if (UserInformation(value).find_first_of("@/?#") != std::string_view::npos) {
    return invalid(
        "user name or password holds \"@\", \"/\", \"?\" or \"#\" unencoded (write %40, %2F, %3F, %23)");
  }
  // libcurl drops a setting whose credentials decode to a control character and connects
  // directly, which would pass a test by another road than the one the user named.
  std::string decoded = PercentDecoded(UserInformation(value));
  if (std::any_of(decoded.begin(), decoded.end(), IsControl)) {
    return invalid("user name or password decodes to a control character (%00 to %1F, %7F)");
  }
  std::string_view rest = AfterScheme(value);
  if (size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  Expected<Endpoint> endpoint = ParseHostAndPort(rest.substr(0, rest.find_first_of("/?#")),
                                                 proxy.scheme == "https" ? kHttpsProxyPort : kDefaultProxyPort);
  if (endpoint.err) return invalid(endpoint.err.message());
  proxy.endpoint = std::move(endpoint.value);
  return proxy;
}

std::string WithoutProxySecrets(std::string text, const ProxySetting& proxy, std::string_view fallback) {
  const std::string shown = proxy.Shown();
  if (!proxy.url.empty()) {
    for (size_t at = text.find(proxy.url); at != std::string::npos; at = text.find(proxy.url, at + shown.size())) {
      text.replace(at, proxy.url.size(), shown);
    }
  }
  for (const std::string& secret : proxy.secrets) {
    if (text.find(secret) != std::string::npos) return std::string(fallback);
  }
  return text;
}

namespace {

bool IsProxyVariable(std::string_view entry) {
  return entry.find('=') != std::string_view::npos &&
         ascii::ToLower(entry.substr(0, entry.find('='))).find("proxy") != std::string::npos;
}

}  // namespace

std::vector<std::string> ProxySecrets(const std::vector<std::string>& environment) {
  std::vector<std::string> secrets;
  for (const std::string& entry : environment) {
    if (!IsProxyVariable(entry)) continue;
    for (std::string& secret : Secrets(std::string_view(entry).substr(entry.find('=') + 1))) {
      AddUnique(secrets, std::move(secret));
    }
  }
  return secrets;
}

std::vector<std::string> WithoutProxySettings(const std::vector<std::string>& environment) {
  auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  auto is_proxy = [&](std::string_view entry) {
    return ascii::ToLower(name_of(entry)).find("proxy") != std::string::npos;
  };
  std::vector<std::string> secrets;
  for (const std::string& entry : environment) {
    if (!IsProxyVariable(entry)) continue;
    for (std::string& secret : Credentials(std::string_view(entry).substr(entry.find('=') + 1))) {
      if (secret.size() >= kMinSecretInOtherValue) secrets.push_back(std::move(secret));
    }
  }
  std::vector<std::string> kept;
  for (const std::string& entry : environment) {
    if (is_proxy(entry)) continue;
    std::string_view value = std::string_view(entry).substr(std::min(entry.find('=') + 1, entry.size()));
    bool repeats = std::any_of(secrets.begin(), secrets.end(), [&](const std::string& secret) {
      return value.find(secret) != std::string_view::npos;
    });
    if (!repeats) kept.push_back(entry);
  }
  return kept;
}

}  // namespace vantlib::http
