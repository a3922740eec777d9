#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vantlib/base/expected.h"
#include "vantlib/plist/plist.h"

// The parser behind ParsePlist: the platform's own (libplist and the text reader on Linux,
// Core Foundation on macOS), handed only what the bounds of plist_bounds.h let through.
namespace vantlib::plist {

enum class PlistForm { kXml, kBinary, kText };

// Reads the values of `keys` from the top-level dictionary of `content`, in `form`; a key that
// is absent is absent from the result.
using PlistReader = std::function<Expected<PlistDict>(PlistForm form, std::string_view content,
                                                      const std::vector<std::string>& keys)>;

// This platform's reader.
const PlistReader& PlatformPlistReader();

// ParsePlist with `read` in the platform's place: the form recognised and the bounds checked
// as ParsePlist does, then `read` reads.
Expected<PlistDict> ParseBoundedPlist(std::string_view content, const std::vector<std::string>& keys,
                                      const PlistReader& read);

}  // namespace vantlib::plist
