/*
 * Backs ParsePlist on macOS with a Core Foundation reader built over the system frameworks.
 */
#include "vantlib/frameworks/framework.h"
#include "vantlib/plist/core_foundation_reader.h"
#include "vantlib/plist/plist_reader.h"

namespace vantlib::plist {

const PlistReader& PlatformPlistReader() {
  // Built on the first call and never deleted, so the returned reference stays valid during exit.
  static const auto* reader = new PlistReader(NewCoreFoundationReader(frameworks::SystemFrameworks()));
  return *reader;
}

}  // namespace vantlib::plist
