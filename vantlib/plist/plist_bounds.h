#pragma once

#include <cstddef>
#include <string_view>

#include "vantlib/base/error.h"

// Limits a property list must keep before a parser builds it. The property-list library
// recurses without a limit when it frees a tree, takes time quadratic in the nesting of a
// binary list and in the keys of one dictionary, and copies a binary object once per
// reference. A real agent configuration is a few KiB, a few levels deep.
namespace vantlib::plist {

inline constexpr size_t kMaxPlistBytes = 256 * 1024;
// Levels of nesting: the top-level value is level 1 (in XML, the <plist> element).
inline constexpr int kMaxPlistDepth = 32;
// Values in all, dictionary keys included; a binary object counts once per reference.
inline constexpr size_t kMaxPlistValues = 4096;

// Checks an XML property list (without a byte-order mark): markup that every XML reader
// splits the same way (comments without "--", a DOCTYPE without an internal subset, tags
// without '<' inside and with closed quotes, end tags that match), at most kMaxPlistDepth
// elements deep and kMaxPlistValues elements in all.
Error CheckXmlPlistBounds(std::string_view content);

// Checks a binary property list: its trailer, offset table and container references lie in
// the file, and the tree they span from the top object has no cycle, at most kMaxPlistDepth
// levels and kMaxPlistValues values once shared references are counted per use. Linear in
// the size of the file whatever the tree would expand to.
Error CheckBinaryPlistBounds(std::string_view content);

}  // namespace vantlib::plist
