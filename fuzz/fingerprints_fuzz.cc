// fingerprints.json bodies: parsed or rejected with an error, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/diagnose/fingerprints.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto result = corvanta::diagnose::ParseFingerprints(std::string_view(reinterpret_cast<const char*>(data), size));
  if (result.err && !result.value.empty()) __builtin_trap();  // on error the list is empty
  return 0;
}
