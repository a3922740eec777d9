#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Text forms of values used in messages: quoted texts, word lists and byte lists.
namespace vantlib::text {

// The well-formed UTF-8 sequence at s[i] (a lead byte of 0x80 or more): its length and code
// point, or length 0 when the bytes there are not one.
struct Utf8Char {
  size_t length = 0;
  char32_t code = 0;
};
Utf8Char DecodeUtf8(std::string_view s, size_t i);
// True when every byte of `s` is part of well-formed UTF-8.
bool IsUtf8(std::string_view s);

// False for the characters that steer a terminal or the direction of text instead of showing
// a glyph: C0 and C1 controls, DEL, format controls (bidirectional overrides and isolates,
// zero-width characters, tags) and the line and paragraph separators.
bool IsPrintable(char32_t c);

// How Printable treats the line structure of a text.
enum class Layout {
  kOneLine,  // every control escaped, line breaks and tabs too
  kLines,    // line feeds and tabs kept, for multi-line output such as a command's
};

// Text from outside (a server, a certificate, another program) made safe to show: every
// character that is not printable, and every byte that is not part of well-formed UTF-8,
// is replaced by its escape (\n, \x1b, \xff, \u009b, \u202e, \U000e0001), as Quote writes it.
// Backslashes are left alone, so printable text comes back unchanged and a text that was
// already made safe stays as it is.
std::string Printable(std::string_view s, Layout layout = Layout::kOneLine);

// A text in double quotes; quotes, backslashes, non-printable characters and invalid UTF-8
// escaped.
std::string Quote(std::string_view s);
// One character in single quotes, escaped like Quote.
std::string QuoteChar(char32_t c);
// Words separated by blanks inside square brackets: [a b c].
std::string WordList(const std::vector<std::string>& words);
// Words each in back quotes inside square brackets: [`a` `b`]. A word that cannot stand in
// back quotes (a back quote, a non-printable character other than tab, invalid UTF-8) is
// double-quoted instead.
std::string BackquotedWordList(const std::vector<std::string>& words);
// Bytes as {0x1, 0xab}: 0x-prefixed lower-case hexadecimal without padding.
std::string HexByteList(std::span<const uint8_t> bytes);
// Bytes as [48 130 1]: decimal values inside square brackets.
std::string DecimalByteList(std::span<const uint8_t> bytes);

// A duration as a short text: "3s", "1.5s", "250ms".
std::string DurationText(std::chrono::milliseconds duration);

}  // namespace vantlib::text
