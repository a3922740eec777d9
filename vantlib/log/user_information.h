#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantlib/log/redact_writer.h"

namespace vantlib::log {

// `text` with the user information before each '@' masked whole when it, its user name or
// its password (as written) is one of `secrets`: "http://e:t@host" -> "http://[REDACTED]@host".
// The user information reaches back from the '@' to a blank, '/' (as in "://"), '?', '#',
// another '@' or the start of the text; quotes or brackets that open it stay in view unless
// the name itself begins with them.
// Nothing when no user information matched.
std::optional<std::string> MaskUserInformation(std::string_view text, const std::vector<Secret>& secrets);

}  // namespace vantlib::log
