#include "vantlib/http/request.h"

#include <fmt/format.h>
#include <strings.h>

#include <algorithm>
#include <string_view>

#include "vantlib/base/text_forms.h"
#include "vantlib/http/url.h"

namespace vantlib::http {
namespace {

// An RFC 9110 token.
bool IsToken(std::string_view text) {
  constexpr std::string_view kSpecials = "!#$%&'*+-.^_`|~";
  return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || kSpecials.find(c) != std::string_view::npos;
  });
}

}  // namespace

void Request::SetHeader(const std::string& name, const std::string& value) {
  auto same = [&](const auto& header) { return strcasecmp(header.first.c_str(), name.c_str()) == 0; };
  auto first = std::find_if(headers.begin(), headers.end(), same);
  if (first == headers.end()) {
    headers.emplace_back(name, value);
    return;
  }
  *first = {name, value};
  headers.erase(std::remove_if(std::next(first), headers.end(), same), headers.end());
}

Expected<Request> NewRequestWithContext(const Context& ctx, std::string method, std::string url) {
  Expected<Request> result;
  if (method.empty()) method = "GET";
  if (!IsToken(method)) {
    result.err = Error::New(fmt::format("net/http: invalid method {}", text::Quote(method)));
    return result;
  }
  if (ParsedURL parsed = ParseURL(url); parsed.err) {
    result.err = parsed.err;
    return result;
  }
  result.value.method = std::move(method);
  result.value.url = std::move(url);
  result.value.ctx = ctx;
  return result;
}

}  // namespace vantlib::http
