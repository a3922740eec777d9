/*
 * Turns text, bytes and durations into the forms that messages show. Printable, Quote and
 * QuoteChar all go through Escaped, which walks the text once, asks DecodeUtf8 about each
 * non-ASCII position and IsPrintable about the decoded code point, then writes either the original
 * bytes or an escape. BackquotedWordList uses the same walk as a test, comparing its result with
 * the input. The byte lists and DurationText only format numbers.
 */
#include "vantlib/base/text_forms.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <utility>

namespace vantlib::text {
namespace {

// Unicode's format controls (general category Cf) as of version 15, inclusive ranges. U+2065,
// unassigned, is inside the 2060-206F block of invisible operators and bidi isolates.
constexpr std::pair<char32_t, char32_t> kFormatControls[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
    {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
    {0x2060, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
};

// The escape of one byte that cannot stand as it is: a C0 control, DEL, or a byte outside
// well-formed UTF-8.
void AppendByteEscape(std::string& out, unsigned char c) {
  switch (c) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
    default:
      out += fmt::format("\\x{:02x}", c);
  }
}

// Writes `s` with every non-printable character escaped. `keep` says which ASCII bytes stand
// as they are although they would be escaped otherwise (quote mode: none; line layout: line
// feed and tab); `quote`, when set, is escaped along with the backslash.
std::string Escaped(std::string_view s, std::string_view keep, char quote) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      Utf8Char decoded = DecodeUtf8(s, i);
      if (decoded.length == 0) {
        AppendByteEscape(out, c);
        // Steps over one byte only, so the next byte gets its own chance to start a sequence. The
        // cut-short pair E2 80 becomes \xe2 and then \x80.
        ++i;
      } else if (!IsPrintable(decoded.code)) {
        auto code = static_cast<uint32_t>(decoded.code);
        // Four digits hold code points up to FFFF; above that the eight-digit form is needed, so
        // E0001 becomes \U000e0001.
        out += code > 0xFFFF ? fmt::format("\\U{:08x}", code) : fmt::format("\\u{:04x}", code);
        i += decoded.length;
      } else {
        out.append(s.substr(i, decoded.length));
        i += decoded.length;
      }
      continue;
    }
    // With `quote` 0 this branch is off, and backslashes pass through unchanged.
    if (quote && (c == '\\' || c == static_cast<unsigned char>(quote))) {
      out += '\\';
      out += static_cast<char>(c);
    } else if ((c < 0x20 || c == 0x7F) && keep.find(static_cast<char>(c)) == std::string_view::npos) {
      AppendByteEscape(out, c);
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  return out;
}

std::string QuoteWith(std::string_view s, char quote) { return quote + Escaped(s, "", quote) + quote; }

// Tab is the one control character a back-quoted text may hold.
bool CanBackquote(std::string_view s) { return s.find('`') == std::string_view::npos && Escaped(s, "\t", 0) == s; }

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
  // Continuation bytes (80 to BF) and the leads C0 and C1, which could only start overlong forms,
  // get length 0. Leads from F5 up fall into the three-byte case here and are refused on the next
  // line.
  size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (lead >= 0xF5 || length == 0 || i + length > s.size()) return {};
  // The mask drops the length marker of the lead byte. For E2 82 AC it leaves 2, and the loop then
  // makes 0x82 and 0x20AC.
  char32_t code = lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return {};
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  // Two-byte overlong forms are already excluded by their lead byte, so just the longer ones are
  // tested.
  bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  if (overlong || surrogate || code > 0x10FFFF) return {};
  return {length, code};
}

bool IsUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const size_t length = DecodeUtf8(s, i).length;
    if (length == 0) return false;
    i += length;
  }
  return true;
}

bool IsPrintable(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return false;
  if (c == 0x2028 || c == 0x2029) return false;
  // Finds the first range that starts after `c`; the range before it is the only one that can
  // contain `c`. This needs the table sorted and free of overlaps. For 0x2010 the search stops at
  // 202A, and the range before ends at 200F, so the character is printable.
  auto after = std::upper_bound(std::begin(kFormatControls), std::end(kFormatControls), c,
                                [](char32_t code, const auto& range) { return code < range.first; });
  return after == std::begin(kFormatControls) || c > std::prev(after)->second;
}

std::string Printable(std::string_view s, Layout layout) {
  return Escaped(s, layout == Layout::kLines ? "\n\t" : "", 0);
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

std::string DurationText(std::chrono::milliseconds duration) {
  auto ms = duration.count();
  if (ms == 0) return "0s";
  if (ms < 1000 && ms > -1000) return fmt::format("{}ms", ms);
  // The sign comes from the quotient, which is never zero here, so the remainder is made positive:
  // -1500 gives "-1.500" and ends as "-1.5s".
  std::string text = fmt::format("{}.{:03}", ms / 1000, std::abs(ms % 1000));
  while (text.back() == '0') text.pop_back();
  // The point also stops the removal of zeros, so 10000 goes from "10.000" to "10." and ends as
  // "10s", not "1s".
  if (text.back() == '.') text.pop_back();
  return text + "s";
}

}  // namespace vantlib::text
