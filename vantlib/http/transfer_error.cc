#include "vantlib/http/transfer_error.h"

#include <fmt/format.h>

#include <cctype>

#include "vantlib/base/ascii.h"
#include "vantlib/base/error.h"

namespace vantlib::http {
namespace {

bool IsUpper(char c) { return std::isupper(static_cast<unsigned char>(c)) != 0; }
bool IsLower(char c) { return std::islower(static_cast<unsigned char>(c)) != 0; }
bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '\''; }

}  // namespace

std::string LowerFirstWord(std::string text) {
  if (text.empty() || !IsUpper(text[0])) return text;
  size_t end = 1;
  while (end < text.size() && IsWordChar(text[end])) ++end;
  bool capitalised = true;
  for (size_t i = 1; i < end; ++i) {
    if (!IsLower(text[i]) && text[i] != '\'') capitalised = false;
  }
  // A single capital letter is a word of its own only before a blank ("A libcurl function").
  if (end == 1) capitalised = text.size() == 1 || text[1] == ' ';
  if (capitalised) text[0] = ascii::ToLower(text[0]);
  return text;
}

std::string ConnectFailureText(const Route& route, long os_errno) {
  std::string reason = os_errno > 0 ? SystemErrorText(static_cast<int>(os_errno)) : "couldn't connect";
  if (!route.proxy) return fmt::format("failed to connect to {}: {}", route.server.Text(), reason);
  return fmt::format("could not reach proxy {}: {}", route.proxy->endpoint.Text(), reason);
}

}  // namespace vantlib::http
