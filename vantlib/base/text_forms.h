#pragma once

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

// A text in double quotes; quotes, backslashes, control bytes and invalid UTF-8 escaped.
std::string Quote(std::string_view s);
// One character in single quotes, escaped like Quote.
std::string QuoteChar(char32_t c);
// Words separated by blanks inside square brackets: [a b c].
std::string WordList(const std::vector<std::string>& words);
// Words each in back quotes inside square brackets: [`a` `b`]. A word that cannot stand in
// back quotes is double-quoted instead.
std::string BackquotedWordList(const std::vector<std::string>& words);
// Bytes as {0x1, 0xab}: 0x-prefixed lower-case hexadecimal without padding.
std::string HexByteList(std::span<const uint8_t> bytes);
// Bytes as [48 130 1]: decimal values inside square brackets.
std::string DecimalByteList(std::span<const uint8_t> bytes);

}  // namespace vantlib::text
