#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "vantlib/base/expected.h"
#include "vantlib/frameworks/framework.h"

// Core Foundation's types and the functions the library calls, declared from their documented
// C interfaces (both macOS targets are LP64: CFIndex is a long).
namespace vantlib::frameworks {

using CFTypeRef = const void*;
using CFIndex = long;
using CFTypeID = unsigned long;
using CFOptionFlags = unsigned long;
using Boolean = unsigned char;
using CFStringEncoding = uint32_t;
using CFNumberType = CFIndex;
using CFPropertyListFormat = CFIndex;
struct CFRange {
  CFIndex location;
  CFIndex length;
};
struct CFAllocatorOpaque;
struct CFDataOpaque;
struct CFStringOpaque;
struct CFArrayOpaque;
struct CFDictionaryOpaque;
struct CFNumberOpaque;
struct CFErrorOpaque;
using CFAllocatorRef = const CFAllocatorOpaque*;
using CFDataRef = const CFDataOpaque*;
using CFStringRef = const CFStringOpaque*;
using CFArrayRef = const CFArrayOpaque*;
using CFDictionaryRef = const CFDictionaryOpaque*;
using CFNumberRef = const CFNumberOpaque*;
using CFErrorRef = CFErrorOpaque*;

inline constexpr CFAllocatorRef kCFAllocatorDefault = nullptr;
inline constexpr CFStringEncoding kCFStringEncodingUTF8 = 0x08000100;
inline constexpr CFOptionFlags kCFPropertyListImmutable = 0;
inline constexpr CFNumberType kCFNumberSInt64Type = 4;
// Not in the public header, but how CFNumber holds (and the property-list readers store) an
// integer of 2^63 or more: the only way to tell it from a negative one.
inline constexpr CFNumberType kCFNumberSInt128Type = 17;
struct CFSInt128 {
  int64_t high;
  uint64_t low;
};

// The functions, bound from one framework that stays open while the object lives.
struct CoreFoundation {
  Framework framework;

  void (*CFRelease)(CFTypeRef) = nullptr;
  CFTypeID (*CFGetTypeID)(CFTypeRef) = nullptr;
  CFDataRef (*CFDataCreate)(CFAllocatorRef, const uint8_t*, CFIndex) = nullptr;
  const uint8_t* (*CFDataGetBytePtr)(CFDataRef) = nullptr;
  CFIndex (*CFDataGetLength)(CFDataRef) = nullptr;
  CFArrayRef (*CFArrayCreate)(CFAllocatorRef, const void**, CFIndex, const void*) = nullptr;
  CFIndex (*CFArrayGetCount)(CFArrayRef) = nullptr;
  const void* (*CFArrayGetValueAtIndex)(CFArrayRef, CFIndex) = nullptr;
  const void* kCFTypeArrayCallBacks = nullptr;  // a data symbol: its address is what is passed
  const void* (*CFDictionaryGetValue)(CFDictionaryRef, const void*) = nullptr;
  CFStringRef (*CFStringCreateWithBytes)(CFAllocatorRef, const uint8_t*, CFIndex, CFStringEncoding,
                                         Boolean) = nullptr;
  CFIndex (*CFStringGetLength)(CFStringRef) = nullptr;
  CFIndex (*CFStringGetBytes)(CFStringRef, CFRange, CFStringEncoding, uint8_t, Boolean, uint8_t*, CFIndex,
                              CFIndex*) = nullptr;
  Boolean (*CFNumberIsFloatType)(CFNumberRef) = nullptr;
  Boolean (*CFNumberGetValue)(CFNumberRef, CFNumberType, void*) = nullptr;
  CFStringRef (*CFErrorCopyDescription)(CFErrorRef) = nullptr;
  CFTypeRef (*CFPropertyListCreateWithData)(CFAllocatorRef, CFDataRef, CFOptionFlags, CFPropertyListFormat*,
                                            CFErrorRef*) = nullptr;
  // The type of each kind of value a property list holds.
  CFTypeID (*CFArrayGetTypeID)() = nullptr;
  CFTypeID (*CFBooleanGetTypeID)() = nullptr;
  CFTypeID (*CFDataGetTypeID)() = nullptr;
  CFTypeID (*CFDateGetTypeID)() = nullptr;
  CFTypeID (*CFDictionaryGetTypeID)() = nullptr;
  CFTypeID (*CFNumberGetTypeID)() = nullptr;
  CFTypeID (*CFStringGetTypeID)() = nullptr;

  // The framework at `path` with every function above, or why not.
  static Expected<std::shared_ptr<const CoreFoundation>> Load(const std::string& path);
};

// An object the caller owns under Core Foundation's Create and Copy rules, released when it
// goes. Objects of the Get rule are borrowed and never put in one.
template <typename T>
class CFOwned {
 public:
  CFOwned(const CoreFoundation& cf, T ref) : cf_(&cf), ref_(ref) {}
  CFOwned(CFOwned&& other) noexcept : cf_(other.cf_), ref_(std::exchange(other.ref_, nullptr)) {}
  CFOwned& operator=(CFOwned&&) = delete;
  CFOwned(const CFOwned&) = delete;
  CFOwned& operator=(const CFOwned&) = delete;
  ~CFOwned() {
    if (ref_ != nullptr) cf_->CFRelease(ref_);  // CFRelease(NULL) would crash
  }
  T get() const { return ref_; }
  explicit operator bool() const { return ref_ != nullptr; }

 private:
  const CoreFoundation* cf_;
  T ref_;
};

// A string of UTF-8 bytes; empty when they are not UTF-8 (or memory ran out).
CFOwned<CFStringRef> MakeString(const CoreFoundation& cf, std::string_view utf8);

// A string's characters as UTF-8, at most `limit` bytes of them (whole characters; "..."
// follows when some were left out). A character UTF-8 cannot hold (half of a surrogate pair)
// becomes '?'.
std::string Utf8Text(const CoreFoundation& cf, CFStringRef text, size_t limit);

// An error's description, as Utf8Text gives it; "no reason given" without one.
std::string ErrorText(const CoreFoundation& cf, CFErrorRef error, size_t limit);

}  // namespace vantlib::frameworks
