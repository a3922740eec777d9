/*
 * Loads Core Foundation as a table of function pointers and turns its strings and errors into
 * UTF-8 text. Load binds each slot by name and hands the table out only when no symbol was
 * missing, so the other functions call through it without null checks. MakeString makes an owned
 * CFString from UTF-8; Utf8Text goes the other way within a byte limit, and ErrorText uses it for
 * an error's description.
 */
#include "vantlib/frameworks/core_foundation.h"

#include <algorithm>

namespace vantlib::frameworks {

Expected<std::shared_ptr<const CoreFoundation>> CoreFoundation::Load(const std::string& path) {
  Expected<Framework> opened = Framework::Open(path);
  if (opened.err) return opened.err;
  auto cf = std::make_shared<CoreFoundation>();
  cf->framework = std::move(opened.value);
  Framework& f = cf->framework;
  f.Bind("CFRelease", cf->CFRelease);
  f.Bind("CFGetTypeID", cf->CFGetTypeID);
  f.Bind("CFDataCreate", cf->CFDataCreate);
  f.Bind("CFDataGetBytePtr", cf->CFDataGetBytePtr);
  f.Bind("CFDataGetLength", cf->CFDataGetLength);
  f.Bind("CFArrayCreate", cf->CFArrayCreate);
  f.Bind("CFArrayGetCount", cf->CFArrayGetCount);
  f.Bind("CFArrayGetValueAtIndex", cf->CFArrayGetValueAtIndex);
  f.Bind("kCFTypeArrayCallBacks", cf->kCFTypeArrayCallBacks);
  f.Bind("CFDictionaryGetValue", cf->CFDictionaryGetValue);
  f.Bind("CFStringCreateWithBytes", cf->CFStringCreateWithBytes);
  f.Bind("CFStringGetLength", cf->CFStringGetLength);
  f.Bind("CFStringGetBytes", cf->CFStringGetBytes);
  f.Bind("CFNumberIsFloatType", cf->CFNumberIsFloatType);
  f.Bind("CFNumberGetValue", cf->CFNumberGetValue);
  f.Bind("CFErrorCopyDescription", cf->CFErrorCopyDescription);
  f.Bind("CFPropertyListCreateWithData", cf->CFPropertyListCreateWithData);
  f.Bind("CFArrayGetTypeID", cf->CFArrayGetTypeID);
  f.Bind("CFBooleanGetTypeID", cf->CFBooleanGetTypeID);
  f.Bind("CFDataGetTypeID", cf->CFDataGetTypeID);
  f.Bind("CFDateGetTypeID", cf->CFDateGetTypeID);
  f.Bind("CFDictionaryGetTypeID", cf->CFDictionaryGetTypeID);
  f.Bind("CFNumberGetTypeID", cf->CFNumberGetTypeID);
  f.Bind("CFStringGetTypeID", cf->CFStringGetTypeID);
  // A missing symbol leaves its slot null, so this check must follow the last Bind; returning here
  // destroys the table and closes the framework.
  if (Error err = f.Unbound()) return err;
  return std::shared_ptr<const CoreFoundation>(std::move(cf));
}

CFOwned<CFStringRef> MakeString(const CoreFoundation& cf, std::string_view utf8) {
  return {cf, cf.CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const uint8_t*>(utf8.data()),
                                         static_cast<CFIndex>(utf8.size()), kCFStringEncodingUTF8, false)};
}

std::string Utf8Text(const CoreFoundation& cf, CFStringRef text, size_t limit) {
  const CFIndex length = cf.CFStringGetLength(text);
  // A UTF-16 unit takes at most three bytes of UTF-8 (a pair of them four).
  const size_t room = std::min(limit, static_cast<size_t>(length) * 3);
  // For "ab€" and a limit of 4, room is min(4, 9) = 4: the three-byte euro sign no longer fits
  // after "ab", so used is 2 and converted is 2 of 3 units, giving "ab...". The dots come on top
  // of the limit.
  std::string out(room, '\0');
  CFIndex used = 0;
  const CFIndex converted =
      cf.CFStringGetBytes(text, CFRange{0, length}, kCFStringEncodingUTF8, '?', false,
                          reinterpret_cast<uint8_t*>(out.data()), static_cast<CFIndex>(room), &used);
  out.resize(static_cast<size_t>(std::clamp<CFIndex>(used, 0, static_cast<CFIndex>(room))));
  if (converted < length) out += "...";
  return out;
}

std::string ErrorText(const CoreFoundation& cf, CFErrorRef error, size_t limit) {
  if (error == nullptr) return "no reason given";
  // The Copy rule makes the description the caller's, so it is held until its text has been taken,
  // then released.
  CFOwned<CFStringRef> description(cf, cf.CFErrorCopyDescription(error));
  if (!description) return "no reason given";
  return Utf8Text(cf, description.get(), limit);
}

}  // namespace vantlib::frameworks
