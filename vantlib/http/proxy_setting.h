#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vantlib/base/expected.h"
#include "vantlib/http/endpoint.h"

namespace vantlib::http {

// A proxy named in the environment, checked before libcurl sees it. Its text may carry a
// user name and password, which no message, log line or report may show: messages name the
// variable, the scheme, the host and the port, never the text itself.
struct ProxySetting {
  std::string url;     // as written; handed to libcurl, never shown
  std::string scheme;  // lower case; "http" when the text names none
  Endpoint endpoint;   // the scheme's default port when the text names none
  // The user information as written, the user name decoded, and the password as written and
  // decoded: texts that must not appear in anything shown.
  std::vector<std::string> secrets;

  // The setting as messages may show it: "http://127.0.0.1:3128", "socks5://[::1]:1080".
  std::string Shown() const;
};

// `value` of the environment variable `variable`, checked the way libcurl would read it:
// an optional scheme ("http://" when none), optional user information ending in '@', a host
// name, an IPv4 address or a bracketed IPv6 address, and an optional port (libcurl's
// defaults: 443 for https, else 1080); whatever follows the host and port is ignored.
// A setting libcurl would refuse, or that it would read differently from what the user
// most likely meant, fails here with a message that names the variable and what is wrong
// ("invalid proxy setting in https_proxy: port out of range"), and nothing of the text but
// a supported-or-not scheme.
Expected<ProxySetting> ParseProxySetting(std::string_view variable, std::string_view value);

// `text` (an error text of libcurl's, say) safe to show: the setting's text replaced by its
// shown form; `fallback` instead when any of its secrets would still show.
std::string WithoutProxySecrets(std::string text, const ProxySetting& proxy, std::string_view fallback);

// The environment (entries "NAME=value") for a program the tool runs: without any variable
// whose name contains "proxy" in any case (http_proxy, HTTPS_PROXY, all_proxy, no_proxy,
// ftp_proxy, ...) and without any variable whose value repeats the credentials of one of
// them: their user information, or their password as written or decoded, when at least four
// characters long.
std::vector<std::string> WithoutProxySettings(const std::vector<std::string>& environment);

// The user names and passwords in every variable of `environment` (entries "NAME=value")
// whose name contains "proxy" in any case, whether the setting is usable or not: what the
// process logger must mask from the start.
std::vector<std::string> ProxySecrets(const std::vector<std::string>& environment);

}  // namespace vantlib::http
