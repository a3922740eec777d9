// Property lists in any encoding: the reader must reject or accept, never crash or leak.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vantlib/plist/plist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<std::string> keys = {"AgentID", "AccountKey", "OrganizationKey", ""};
  auto result = vantlib::plist::ParsePlist(std::string_view(reinterpret_cast<const char*>(data), size), keys);
  if (result.err && !result.value.empty()) __builtin_trap();  // an error yields no values
  return 0;
}
