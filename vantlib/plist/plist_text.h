#pragma once

#include <string_view>

#include "vantlib/plist/plist.h"

namespace vantlib::plist {

// Reads a text (OpenStep) property list whose top level is a dictionary. Besides quoted and
// bare strings, data, arrays and dictionaries it accepts the GNUstep typed values <*I..>,
// <*R..>, <*B..> and <*D..>.
Expected<PlistDict> ParseTextPlist(std::string_view content);

}  // namespace vantlib::plist
