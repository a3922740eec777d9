/*
 * Reads a property list with the system's Core Foundation and returns the values of the requested
 * keys as plain PlistValue data. The reader loads the framework on its first call and shares the
 * result among its copies. Each call wraps the bytes in a CFData, has the framework parse them,
 * checks that the top level is a dictionary and converts the entries asked for. Owned framework
 * objects sit in CFOwned, so every early return releases them.
 */
#include "vantlib/plist/core_foundation_reader.h"

#include <fmt/format.h>

#include <limits>
#include <memory>
#include <mutex>
#include <utility>

#include "vantlib/base/text_forms.h"
#include "vantlib/frameworks/core_foundation.h"

namespace vantlib::plist {
namespace {

using frameworks::CFDictionaryRef;
using frameworks::CFErrorRef;
using frameworks::CFIndex;
using frameworks::CFNumberRef;
using frameworks::CFOwned;
using frameworks::CFStringRef;
using frameworks::CFTypeID;
using frameworks::CFTypeRef;
using frameworks::CoreFoundation;

// Core Foundation's words for a broken list may quote the list; they go into a log line.
constexpr size_t kReasonLimit = 1024;

std::string_view FormName(PlistForm form) {
  switch (form) {
    case PlistForm::kXml:
      return "XML";
    case PlistForm::kBinary:
      return "binary";
    case PlistForm::kText:
      return "text";
  }
  return "";
}

PlistValue FromNumber(const CoreFoundation& cf, CFNumberRef number) {
  // A real number reports only its kind; its value is not carried over.
  if (cf.CFNumberIsFloatType(number)) return {PlistKind::kReal, "", 0};
  int64_t value = 0;
  if (cf.CFNumberGetValue(number, frameworks::kCFNumberSInt64Type, &value)) {
    // The sign lives in the kind, while the number holds the two's complement bits: -1 becomes
    // kSigned with 2^64 - 1.
    return {value < 0 ? PlistKind::kSigned : PlistKind::kUnsigned, "", static_cast<uint64_t>(value)};
  }
  // Beyond int64: CFNumber keeps it in 128 bits.
  frameworks::CFSInt128 wide{};
  // With the high half zero the value fits uint64: 2^63 fails the int64 conversion above and
  // arrives here as low = 2^63.
  if (cf.CFNumberGetValue(number, frameworks::kCFNumberSInt128Type, &wide) && wide.high == 0) {
    return {PlistKind::kUnsigned, "", wide.low};
  }
  return {PlistKind::kSigned, "", static_cast<uint64_t>(value)};  // beyond uint64 too: no unsigned integer
}

PlistValue FromValue(const CoreFoundation& cf, CFTypeRef value) {
  const CFTypeID type = cf.CFGetTypeID(value);
  if (type == cf.CFStringGetTypeID()) {
    return {PlistKind::kString,
            frameworks::Utf8Text(cf, static_cast<CFStringRef>(value), std::numeric_limits<size_t>::max()), 0};
  }
  if (type == cf.CFNumberGetTypeID()) return FromNumber(cf, static_cast<CFNumberRef>(value));
  // Stays kUid for a type that none of the checks below knows. Containers, dates, data and
  // booleans give their kind alone, without content.
  PlistKind kind = PlistKind::kUid;
  if (type == cf.CFBooleanGetTypeID()) kind = PlistKind::kBool;
  if (type == cf.CFDateGetTypeID()) kind = PlistKind::kDate;
  if (type == cf.CFDataGetTypeID()) kind = PlistKind::kData;
  if (type == cf.CFArrayGetTypeID()) kind = PlistKind::kArray;
  if (type == cf.CFDictionaryGetTypeID()) kind = PlistKind::kDict;
  return {kind, "", 0};
}

Expected<PlistDict> ReadWithCoreFoundation(const CoreFoundation& cf, PlistForm form, std::string_view content,
                                           const std::vector<std::string>& keys) {
  CFOwned<frameworks::CFDataRef> data(
      cf, cf.CFDataCreate(frameworks::kCFAllocatorDefault, reinterpret_cast<const uint8_t*>(content.data()),
                          static_cast<CFIndex>(content.size())));
  if (!data) return Error::New("out of memory");
  CFErrorRef failed = nullptr;
  CFOwned<CFTypeRef> root(cf,
                          cf.CFPropertyListCreateWithData(frameworks::kCFAllocatorDefault, data.get(),
                                                          frameworks::kCFPropertyListImmutable, nullptr, &failed));
  // The caller owns the error that the create call hands back, so it is wrapped before any return.
  CFOwned<CFErrorRef> error(cf, failed);
  if (!root) {
    return Error::New(fmt::format("invalid {} property list: {}", FormName(form),
                                  text::Printable(frameworks::ErrorText(cf, error.get(), kReasonLimit))));
  }
  // The cast to CFDictionaryRef below is valid only after this check.
  if (cf.CFGetTypeID(root.get()) != cf.CFDictionaryGetTypeID()) {
    return Error::New("property list is not a dictionary");
  }
  PlistDict dict;
  for (const std::string& key : keys) {
    CFOwned<CFStringRef> name = frameworks::MakeString(cf, key);
    if (!name) return Error::New("out of memory");
    // Get rule: the dictionary keeps its values.
    if (CFTypeRef value = cf.CFDictionaryGetValue(static_cast<CFDictionaryRef>(root.get()), name.get())) {
      // The value is borrowed, so it has to be converted before `root` releases the dictionary. A
      // key without an entry is left out of the result.
      dict[key] = FromValue(cf, value);
    }
  }
  return dict;
}

// Lives behind a shared_ptr because a once_flag can be neither copied nor moved; copies of the
// reader thus share one load.
struct Loader {
  explicit Loader(frameworks::FrameworkPaths p) : paths(std::move(p)) {}
  const frameworks::FrameworkPaths paths;
  std::once_flag once;
  Expected<std::shared_ptr<const CoreFoundation>> cf;
};

}  // namespace

PlistReader NewCoreFoundationReader(frameworks::FrameworkPaths paths) {
  auto loader = std::make_shared<Loader>(std::move(paths));
  return [loader](PlistForm form, std::string_view content,
                  const std::vector<std::string>& keys) -> Expected<PlistDict> {
    // Concurrent first calls wait for a single load. A load error is kept too, and later calls
    // report it without trying again.
    std::call_once(loader->once, [&] { loader->cf = CoreFoundation::Load(loader->paths.core_foundation); });
    if (loader->cf.err)
      return Error::Wrapf("the system's property-list reader cannot be loaded: ", loader->cf.err);
    return ReadWithCoreFoundation(*loader->cf.value, form, content, keys);
  };
}

}  // namespace vantlib::plist
