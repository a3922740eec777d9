#pragma once

#include <string>
#include <string_view>

#include "vantlib/base/error.h"
#include "vantlib/base/expected.h"

namespace vantlib::http {

// The parts of an absolute URL that messages and connections need.
struct ParsedURL {
  std::string scheme;  // lower case, e.g. "https"
  std::string host;    // without port; an IPv6 literal without its brackets
  std::string port;    // as written in the URL; empty when the URL names none
  Error err;           // `parse "URL": <reason>` when the text is no absolute URL
};

ParsedURL ParseURL(std::string_view url);

// `target` resolved against `base` (a redirect's Location against the URL that answered).
Expected<std::string> ResolveReference(std::string_view base, std::string_view target);

}  // namespace vantlib::http
