#include "vantlib/http/url.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <memory>

#include "vantlib/base/ascii.h"
#include "vantlib/base/text_forms.h"
#include "vantlib/http/curl_handles.h"
#include "vantlib/http/failure.h"

namespace vantlib::http {
namespace {

// Any scheme is accepted, as long as the text is an absolute URL.
constexpr unsigned kParseFlags = CURLU_NON_SUPPORT_SCHEME;

// The URL may be a redirect target, chosen by a server: it is quoted masked and bounded.
Error ParseError(std::string_view url, CURLUcode code) {
  return Error::New(
      fmt::format("parse {}: {}", text::Quote(MaskedUrl(url)), ascii::LowerFirst(curl_url_strerror(code))));
}

// The part, or empty when the URL has none.
std::string Part(CURLU* handle, CURLUPart which) {
  char* value = nullptr;
  if (curl_url_get(handle, which, &value, 0) != CURLUE_OK || value == nullptr) return "";
  std::string out = value;
  curl_free(value);
  return out;
}

}  // namespace

ParsedURL ParseURL(std::string_view url) {
  ParsedURL parsed;
  UrlHandle handle(curl_url());
  std::string text(url);
  if (CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), kParseFlags)) {
    parsed.err = ParseError(url, code);
    return parsed;
  }
  parsed.scheme = Part(handle.get(), CURLUPART_SCHEME);
  parsed.host = Part(handle.get(), CURLUPART_HOST);
  if (parsed.host.size() >= 2 && parsed.host.front() == '[' && parsed.host.back() == ']') {
    parsed.host = parsed.host.substr(1, parsed.host.size() - 2);
  }
  parsed.port = Part(handle.get(), CURLUPART_PORT);
  return parsed;
}

Expected<std::string> ResolveReference(std::string_view base, std::string_view target) {
  UrlHandle handle(curl_url());
  std::string base_text(base);
  if (CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, base_text.c_str(), kParseFlags)) {
    return {"", ParseError(base, code)};
  }
  std::string target_text(target);
  if (CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, target_text.c_str(), kParseFlags)) {
    return {"", ParseError(target, code)};
  }
  return {Part(handle.get(), CURLUPART_URL), Error()};
}

}  // namespace vantlib::http
