#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vantlib/base/error.h"
#include "vantlib/base/expected.h"

// Reading the top-level dictionary of a property list in XML, binary or text (OpenStep, with
// the GNUstep typed values) form, recognised from the content. A list beyond the limits of
// plist_bounds.h is refused before it is parsed.
namespace vantlib::plist {

enum class PlistKind { kString, kUnsigned, kSigned, kBool, kReal, kDate, kData, kArray, kDict, kUid };

// One value of the top-level dictionary. Texts and integers keep their content; of the other
// kinds only the kind is kept. A negative integer is kSigned, every other integer kUnsigned.
struct PlistValue {
  PlistKind kind = PlistKind::kString;
  std::string text;
  uint64_t number = 0;
};

using PlistDict = std::map<std::string, PlistValue>;

// Reads the values of `keys` from the top-level dictionary; a key that is absent is absent
// from the result. Only named keys are read: the library aborts when it is asked for the
// text of a key that holds a NUL byte, so keys are looked up, never listed.
Expected<PlistDict> ParsePlist(std::string_view content, const std::vector<std::string>& keys);

// The name of a value's type in conversion errors ("bool", "time.Time", "int64", ...).
std::string_view PlistTypeName(PlistKind kind);

}  // namespace vantlib::plist
