// Escaping text from outside: whatever the bytes, what is shown holds only printable characters
// (line feeds and tabs too in the line layout), the quoted form as well, and showing it again
// changes nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "vantlib/base/text_forms.h"

namespace {

using vantlib::text::Layout;

// Every character printable, apart from the ASCII bytes in `kept`.
bool AllPrintable(std::string_view s, std::string_view kept) {
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (!vantlib::text::IsPrintable(c) && kept.find(static_cast<char>(c)) == std::string_view::npos)
        return false;
      ++i;
      continue;
    }
    vantlib::text::Utf8Char decoded = vantlib::text::DecodeUtf8(s, i);
    if (decoded.length == 0 || !vantlib::text::IsPrintable(decoded.code)) return false;
    i += decoded.length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string one_line = vantlib::text::Printable(input);
  std::string lines = vantlib::text::Printable(input, Layout::kLines);
  std::string quoted = vantlib::text::Quote(input);
  if (!AllPrintable(one_line, "") || !AllPrintable(lines, "\n\t") || !AllPrintable(quoted, "")) __builtin_trap();
  if (vantlib::text::Printable(one_line) != one_line) __builtin_trap();
  if (vantlib::text::Printable(lines, Layout::kLines) != lines) __builtin_trap();
  // Text that is printable already comes back as it was.
  if (AllPrintable(input, "") && one_line != input) __builtin_trap();
  return 0;
}
