// Colour stripping: the writer reports the whole input as written and removes every colour
// sequence that stands in the input on its own.
#include <cstddef>
#include <cstdint>
#include <regex>
#include <string_view>

#include "app/diagnose/color_strip_writer.h"
#include "fuzz/fuzz_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  corvanta::fuzz::StringWriter file;
  corvanta::diagnose::ColorStripWriter writer(corvanta::diagnose::ColorSequencePattern(), file);
  auto result = writer.Write(input);
  if (result.err || result.n != size) __builtin_trap();
  if (file.text.size() > size) __builtin_trap();
  // Without an escape character nothing is removed.
  if (input.find('\x1b') == std::string_view::npos && file.text != input) __builtin_trap();
  return 0;
}
