/*
 * Decides whether a URL may receive reports, and returns libcurl's parse of it or a refusal. The
 * scheme is judged first; the host matters for plain http alone.
 */
#include "vantlib/bugsnag/endpoint.h"

#include <arpa/inet.h>
#include <fmt/format.h>

#include <string>

namespace vantlib::bugsnag {
namespace {

// A text part of a parsed URL, or empty.
std::string Part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return "";
  // The text belongs to libcurl's allocator, so it is copied and then released with curl_free.
  std::string copy(text);
  curl_free(text);
  return copy;
}

bool IsLoopbackLiteral(const std::string& host) {
  // libcurl leaves the brackets on an IPv6 host.
  if (host == "[::1]") return true;
  in_addr address{};
  return inet_pton(AF_INET, host.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

// Builds a fresh Endpoint, so a refused one carries no URL handle and loopback stays false.
Endpoint Refused(std::string_view url, std::string_view why) {
  Endpoint endpoint;
  endpoint.err = Error::New(fmt::format("refusing to deliver to {}: {}", url, why));
  return endpoint;
}

}  // namespace

Endpoint ParseEndpoint(std::string_view url) {
  Endpoint endpoint;
  endpoint.url.reset(curl_url());
  if (!endpoint.url) return Refused(url, "out of memory");
  if (curl_url_set(endpoint.url.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) {
    return Refused(url, "not a valid URL");
  }
  std::string scheme = Part(endpoint.url.get(), CURLUPART_SCHEME);
  if (scheme == "https") return endpoint;
  endpoint.loopback = scheme == "http" && IsLoopbackLiteral(Part(endpoint.url.get(), CURLUPART_HOST));
  if (!endpoint.loopback)
    return Refused(url, "only https, or plain http to a loopback address (127.0.0.0/8, [::1])");
  return endpoint;
}

}  // namespace vantlib::bugsnag
