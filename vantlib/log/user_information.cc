#include "vantlib/log/user_information.h"

#include <algorithm>

namespace vantlib::log {
namespace {

bool EndsUserInformation(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == '/' || c == '?' ||
         c == '#' || c == '@';
}

// What texts put before a quoted setting: "'e:t@host'", "(e:t@host)".
bool OpensQuotation(char c) {
  return c == '"' || c == '\'' || c == '`' || c == '(' || c == '<' || c == '[' || c == '{';
}

bool IsSecret(std::string_view part, const std::vector<Secret>& secrets) {
  return std::any_of(secrets.begin(), secrets.end(), [&](const Secret& s) { return s.bytes() == part; });
}

// The user information whole, the user name or the password is a secret.
bool HoldsSecret(std::string_view info, const std::vector<Secret>& secrets) {
  size_t colon = info.find(':');
  return IsSecret(info, secrets) || IsSecret(info.substr(0, colon), secrets) ||
         (colon != std::string_view::npos && IsSecret(info.substr(colon + 1), secrets));
}

}  // namespace

std::optional<std::string> MaskUserInformation(std::string_view text, const std::vector<Secret>& secrets) {
  std::optional<std::string> out;
  if (secrets.empty()) return out;
  size_t copied = 0;  // text before this position is in `out`
  for (size_t at = text.find('@'); at != std::string_view::npos; at = text.find('@', at + 1)) {
    size_t start = at;
    while (start > 0 && !EndsUserInformation(text[start - 1])) --start;
    // Without the opening quotes first, so that they stay in view; with them when the name
    // itself begins with one.
    size_t inner = start;
    while (inner < at && OpensQuotation(text[inner])) ++inner;
    for (size_t from = inner;; --from) {
      if (from < at && HoldsSecret(text.substr(from, at - from), secrets)) {
        if (!out) out.emplace();
        out->append(text.substr(copied, from - copied)).append(kRedactionMask);
        copied = at;
        break;
      }
      if (from == start) break;
    }
  }
  if (out) out->append(text.substr(copied));
  return out;
}

}  // namespace vantlib::log
