#pragma once

#include "vantlib/frameworks/framework.h"
#include "vantlib/plist/plist_reader.h"

namespace vantlib::plist {

// The Mac's own reader, CFPropertyListCreateWithData (XML, binary and the text form), with
// Core Foundation opened from `paths` when first needed. Its values become what the Linux
// reader gives: a CFNumber an integer or a floating kind, an integer of 2^63 or more unsigned
// unless negative, a value of a kind no property list holds on Linux (a keyed archiver's UID)
// kUid. On macOS, PlatformPlistReader() is this one with the system's framework.
PlistReader NewCoreFoundationReader(frameworks::FrameworkPaths paths);

}  // namespace vantlib::plist
