#include "vantlib/base/text_forms.h"

#include <fmt/format.h>

namespace vantlib::text {
namespace {

// Length of the UTF-8 sequence at s[i] when it encodes a printable character beyond ASCII
// (C1 control characters are not printable), or 0.
size_t PrintableMultibyteLength(std::string_view s, size_t i) {
  Utf8Char c = DecodeUtf8(s, i);
  bool c1_control = c.code >= 0x80 && c.code < 0xA0;
  return c1_control ? 0 : c.length;
}

void AppendEscaped(std::string& out, unsigned char c, char quote) {
  switch (c) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    case '\\': out += "\\\\"; return;
    default: break;
  }
  if (c == static_cast<unsigned char>(quote)) {
    out += '\\';
    out += quote;
  } else if (c < 0x20 || c >= 0x7F) {
    out += fmt::format("\\x{:02x}", c);
  } else {
    out += static_cast<char>(c);
  }
}

std::string QuoteWith(std::string_view s, char quote) {
  std::string out(1, quote);
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      if (size_t n = PrintableMultibyteLength(s, i)) {
        out.append(s.substr(i, n));
        i += n;
        continue;
      }
    }
    AppendEscaped(out, c, quote);
    ++i;
  }
  out += quote;
  return out;
}

bool CanBackquote(std::string_view s) {
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    if (c == '`' || u == 0x7F || (u < 0x20 && c != '\t')) return false;
  }
  return true;
}

std::string EncodeUtf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

}  // namespace

Utf8Char DecodeUtf8(std::string_view s, size_t i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char lead = byte(i);
  size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (lead >= 0xF5 || length == 0 || i + length > s.size()) return {};
  char32_t code = lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return {};
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  if (overlong || surrogate || code > 0x10FFFF) return {};
  return {length, code};
}

std::string Quote(std::string_view s) { return QuoteWith(s, '"'); }

std::string QuoteChar(char32_t c) { return QuoteWith(EncodeUtf8(c), '\''); }

std::string WordList(const std::vector<std::string>& words) {
  return "[" + fmt::format("{}", fmt::join(words, " ")) + "]";
}

std::string BackquotedWordList(const std::vector<std::string>& words) {
  std::string out = "[";
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += ' ';
    out += CanBackquote(words[i]) ? "`" + words[i] + "`" : Quote(words[i]);
  }
  return out + "]";
}

std::string HexByteList(std::span<const uint8_t> bytes) {
  std::string out = "{";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("0x{:x}", bytes[i]);
  }
  return out + "}";
}

std::string DecimalByteList(std::span<const uint8_t> bytes) {
  return "[" + fmt::format("{}", fmt::join(bytes, " ")) + "]";
}

}  // namespace vantlib::text
