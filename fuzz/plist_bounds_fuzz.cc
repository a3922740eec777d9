// The property-list bounds: linear in the input, and never wrong in the safe direction. Any
// list they accept, the library builds within the limits (no deeper, no more values).
#include <plist/plist.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vantlib/plist/plist_bounds.h"

namespace {

using vantlib::plist::kMaxPlistDepth;
using vantlib::plist::kMaxPlistValues;

// Counts the values of the tree under `node` at `level` into *values; false when it is
// deeper or larger than the limits allow.
bool WithinLimits(plist_t node, int level, size_t* values) {
  if (level > kMaxPlistDepth || ++*values > kMaxPlistValues) return false;
  if (plist_get_node_type(node) == PLIST_ARRAY) {
    for (uint32_t i = 0; i < plist_array_get_size(node); ++i) {
      if (!WithinLimits(plist_array_get_item(node, i), level + 1, values)) return false;
    }
  } else if (plist_get_node_type(node) == PLIST_DICT) {
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(node, &iter);
    bool within = true;
    for (plist_t value = nullptr;;) {
      plist_dict_next_item(node, iter, nullptr, &value);
      if (value == nullptr) break;
      ++*values;  // its key
      if (!WithinLimits(value, level + 1, values)) {
        within = false;
        break;
      }
    }
    std::free(iter);
    return within;
  }
  return true;
}

void CheckWhatTheLibraryBuilds(std::string_view content, bool binary) {
  plist_t root = nullptr;
  auto size = static_cast<uint32_t>(content.size());
  if (binary) {
    plist_from_bin(content.data(), size, &root);
  } else {
    plist_from_xml(content.data(), size, &root);
  }
  if (root == nullptr) return;
  size_t values = 0;
  bool within = WithinLimits(root, 1, &values);
  plist_free(root);
  if (!within) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > vantlib::plist::kMaxPlistBytes) return 0;
  std::string_view content(reinterpret_cast<const char*>(data), size);
  if (!vantlib::plist::CheckXmlPlistBounds(content)) CheckWhatTheLibraryBuilds(content, false);
  if (!vantlib::plist::CheckBinaryPlistBounds(content)) CheckWhatTheLibraryBuilds(content, true);
  return 0;
}
