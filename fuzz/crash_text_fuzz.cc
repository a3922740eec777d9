// Crash text as the monitor reads it from the application's standard error.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vantlib/crash/crash_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<std::string> projects = {"main", "corvanta::**", "vantlib::**"};
  auto result =
      vantlib::crash::ParseCrashText(std::string_view(reinterpret_cast<const char*>(data), size), projects);
  (void)result;
  return 0;
}
