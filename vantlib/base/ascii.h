#pragma once

#include <algorithm>
#include <string>
#include <string_view>

// Case of ASCII letters, whatever the locale: protocol words, header and variable names, host
// names. Other bytes, UTF-8 included, are left as they are.
namespace vantlib::ascii {

constexpr char ToLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char ToUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string ToLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ToLower(c);
  return out;
}

inline std::string ToUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ToUpper(c);
  return out;
}

// The text with its first character lowered: a message's start ("Connection refused" ->
// "connection refused").
inline std::string LowerFirst(std::string text) {
  if (!text.empty()) text[0] = ToLower(text[0]);
  return text;
}

// Equal but for the case of ASCII letters.
inline bool EqualFold(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return ToLower(x) == ToLower(y); });
}

}  // namespace vantlib::ascii
