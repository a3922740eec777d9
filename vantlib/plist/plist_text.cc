/*
 * Parses a text property list by recursive descent, with one cursor that moves forward through the
 * input. ReadDocument reads the outer dictionary, ReadValue picks a reader by the next character,
 * and containers call back into ReadValue with a depth one higher. Only the outer dictionary's
 * entries are kept; nested containers are checked for syntax and reported by kind. A reader that
 * fails records the error through Failed and returns false, and its callers pass that false
 * straight up.
 */
#include "vantlib/plist/plist_text.h"

#include <fmt/format.h>

#include <cctype>
#include <charconv>
#include <cstdint>
#include <optional>

#include "vantlib/plist/plist_bounds.h"

namespace vantlib::plist {
namespace {

// Serves one document: the cursor and the error are not reset. It holds a view, so the caller's
// text must outlive it.
class TextReader {
 public:
  explicit TextReader(std::string_view text) : text_(text) {}

  Expected<PlistDict> ReadDocument() {
    SkipBlank();
    // Empty or blank input ends up here as well, since Peek gives NUL at the end.
    if (Peek() != '{') return Fail("property list is not a dictionary");
    PlistDict dict;
    if (!ReadDict(&dict, 1)) return {{}, error_};
    SkipBlank();
    if (pos_ != text_.size()) return Fail("garbage after the top-level dictionary");
    return {std::move(dict), Error()};
  }

 private:
  Expected<PlistDict> Fail(std::string_view what) {
    Failed(what);
    return {{}, error_};
  }
  bool Failed(std::string_view what) {
    // The first error wins, so the offset stays that of the original failure. Returning false lets
    // callers write "return Failed(...)".
    if (!error_) error_ = Error::New(fmt::format("text property list: {} at offset {}", what, pos_));
    return false;
  }

  // A NUL in the text looks the same as the end, so loops that must tell them apart ask AtEnd.
  char Peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  bool AtEnd() const { return pos_ >= text_.size(); }

  void SkipBlank() {
    while (!AtEnd()) {
      if (std::isspace(static_cast<unsigned char>(Peek()))) {
        ++pos_;
      } else if (text_.substr(pos_).starts_with("//")) {
        size_t end = text_.find('\n', pos_);
        pos_ = end == std::string_view::npos ? text_.size() : end + 1;
      } else if (text_.substr(pos_).starts_with("/*")) {
        size_t end = text_.find("*/", pos_ + 2);
        pos_ = end == std::string_view::npos ? text_.size() : end + 2;
      } else {
        return;
      }
    }
  }

  bool Expect(char c) {
    SkipBlank();
    if (Peek() != c) return Failed(fmt::format("expected '{}'", c));
    ++pos_;
    return true;
  }

  // The slash is included, so "//" opens a comment only between tokens: a//b is one string.
  static bool IsBareChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '+' || c == '/' ||
           c == ':' || c == '.' || c == '-';
  }

  // A null out means a nested dictionary, which is parsed but not stored.
  bool ReadDict(PlistDict* out, int depth) {
    if (depth > kMaxPlistDepth) return Failed("nesting too deep");
    if (!Expect('{')) return false;
    for (;;) {
      SkipBlank();
      if (Peek() == '}') {
        ++pos_;
        return true;
      }
      std::string key;
      if (!ReadString(&key)) return false;
      if (!Expect('=')) return false;
      PlistValue value;
      if (!ReadValue(&value, depth + 1)) return false;
      // The semicolon is required after the last entry too.
      if (!Expect(';')) return false;
      // With a repeated key the later value replaces the earlier one.
      if (out != nullptr) (*out)[key] = std::move(value);
    }
  }

  // ReadValue has already seen the opening parenthesis. After a comma the loop checks for the
  // closing one first, so (a,) is accepted, while (,) fails for want of a value.
  bool ReadArray(int depth) {
    if (depth > kMaxPlistDepth) return Failed("nesting too deep");
    ++pos_;  // '('
    for (;;) {
      SkipBlank();
      if (Peek() == ')') {
        ++pos_;
        return true;
      }
      PlistValue ignored;
      if (!ReadValue(&ignored, depth + 1)) return false;
      SkipBlank();
      if (Peek() == ',') {
        ++pos_;
      } else if (Peek() != ')') {
        return Failed("expected ',' or ')'");
      }
    }
  }

  bool ReadValue(PlistValue* out, int depth) {
    SkipBlank();
    switch (Peek()) {
      case '{':
        out->kind = PlistKind::kDict;
        return ReadDict(nullptr, depth);
      case '(':
        out->kind = PlistKind::kArray;
        return ReadArray(depth);
      case '<':
        return text_.substr(pos_).starts_with("<*") ? ReadTyped(out) : ReadData(out);
      default:
        out->kind = PlistKind::kString;
        return ReadString(&out->text);
    }
  }

  // Counts digits without keeping the bytes. Blanks may stand anywhere, so <0001 02ff> has eight
  // digits and passes; an odd count is refused.
  bool ReadData(PlistValue* out) {
    ++pos_;  // '<'
    int digits = 0;
    while (!AtEnd() && Peek() != '>') {
      char c = Peek();
      if (std::isxdigit(static_cast<unsigned char>(c))) {
        ++digits;
      } else if (!std::isspace(static_cast<unsigned char>(c))) {
        return Failed("invalid character in data");
      }
      ++pos_;
    }
    if (AtEnd() || digits % 2 != 0) return Failed("unterminated or odd-length data");
    ++pos_;
    out->kind = PlistKind::kData;
    return true;
  }

  bool ReadTyped(PlistValue* out) {
    pos_ += 2;  // "<*"
    char type = Peek();
    // If the text ends right after "<*", this moves one past the end. The search then finds
    // nothing and the value is refused before any substring is taken.
    size_t start = ++pos_;
    size_t end = text_.find('>', start);
    if (end == std::string_view::npos) return Failed("unterminated typed value");
    std::string_view body = text_.substr(start, end - start);
    pos_ = end + 1;
    switch (type) {
      case 'I':
        return ReadInteger(body, out);
      case 'R':
        out->kind = PlistKind::kReal;
        return true;
      case 'D':
        out->kind = PlistKind::kDate;
        return true;
      case 'B':
        if (body != "Y" && body != "N") return Failed("invalid boolean");
        out->kind = PlistKind::kBool;
        return true;
      default:
        return Failed("unknown typed value");
    }
  }

  bool ReadInteger(std::string_view body, PlistValue* out) {
    bool negative = body.starts_with('-');
    std::string_view digits = negative ? body.substr(1) : body;
    uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    // Parsing must consume all digits: 12abc stops at the a and is refused, as is a magnitude
    // above 2^64 - 1.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
      return Failed("invalid integer");
    }
    // The value -5 is stored as 2^64 - 5 with kind kSigned, and -0 becomes unsigned 0.
    out->kind = negative && magnitude != 0 ? PlistKind::kSigned : PlistKind::kUnsigned;
    out->number = negative ? uint64_t{0} - magnitude : magnitude;
    return true;
  }

  bool ReadString(std::string* out) {
    SkipBlank();
    char quote = Peek();
    if (quote == '"' || quote == '\'') return ReadQuoted(quote, out);
    size_t start = pos_;
    while (!AtEnd() && IsBareChar(Peek())) ++pos_;
    // A bare string cannot be empty; an empty value has to be written with quotes.
    if (pos_ == start) return Failed("expected a string");
    *out = std::string(text_.substr(start, pos_ - start));
    return true;
  }

  bool ReadQuoted(char quote, std::string* out) {
    ++pos_;
    std::string value;
    while (!AtEnd() && Peek() != quote) {
      char c = text_[pos_++];
      if (c != '\\') {
        value += c;
        continue;
      }
      // A backslash as the last character leaves ReadEscape nothing to read, so it is reported as
      // an unterminated string.
      if (AtEnd()) break;
      if (!ReadEscape(&value)) return false;
    }
    if (AtEnd()) return Failed("unterminated string");
    ++pos_;
    *out = std::move(value);
    return true;
  }

  // The caller guarantees one character after the backslash. Unlisted ones stand for themselves,
  // which covers quotes and the backslash.
  bool ReadEscape(std::string* value) {
    char c = text_[pos_++];
    switch (c) {
      case 'n':
        *value += '\n';
        return true;
      case 't':
        *value += '\t';
        return true;
      case 'r':
        *value += '\r';
        return true;
      case 'a':
        *value += '\a';
        return true;
      case 'b':
        *value += '\b';
        return true;
      case 'f':
        *value += '\f';
        return true;
      case 'v':
        *value += '\v';
        return true;
      case 'U':
      case 'u':
        return ReadUnicodeEscape(value);
      default:
        if (c >= '0' && c <= '7') {
          int code = c - '0';
          // Takes up to two more octal digits: \101 gives 1 * 64 + 0 * 8 + 1 = 65, the letter A.
          // At the end Peek returns NUL, which stops the loop.
          for (int i = 0; i < 2 && Peek() >= '0' && Peek() <= '7'; ++i) code = code * 8 + (text_[pos_++] - '0');
          *value += static_cast<char>(code);
        } else {
          *value += c;
        }
        return true;
    }
  }

  // Needs exactly four hex digits and appends them as UTF-8: 00e9 lies between 0x80 and 0x7FF and
  // becomes the two bytes C3 A9.
  bool ReadUnicodeEscape(std::string* value) {
    if (text_.size() - pos_ < 4) return Failed("short unicode escape");
    unsigned code = 0;
    auto [end, ec] = std::from_chars(text_.data() + pos_, text_.data() + pos_ + 4, code, 16);
    if (ec != std::errc() || end != text_.data() + pos_ + 4) return Failed("invalid unicode escape");
    pos_ += 4;
    if (code < 0x80) {
      *value += static_cast<char>(code);
    } else if (code < 0x800) {
      *value += static_cast<char>(0xC0 | (code >> 6));
      *value += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      *value += static_cast<char>(0xE0 | (code >> 12));
      *value += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      *value += static_cast<char>(0x80 | (code & 0x3F));
    }
    return true;
  }

  std::string_view text_;
  size_t pos_ = 0;
  Error error_;
};

}  // namespace

Expected<PlistDict> ParseTextPlist(std::string_view content) { return TextReader(content).ReadDocument(); }

}  // namespace vantlib::plist
