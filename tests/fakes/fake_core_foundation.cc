// A fake CoreFoundation: the functions the library looks up, and those the tests build values
// with, over counted objects (fake_objects.h).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "tests/fakes/fake_objects.h"

namespace corvanta::fakes {
namespace {

// Holds one retain on each key and value, taken in NewDictionary and given back by the destructor.
// A nested container whose last reference goes here is freed in turn, so releasing the root can
// free a whole tree.
struct FakeDictionary : FakeObject {
  FakeDictionary() : FakeObject(FakeType::kDictionary) {}
  ~FakeDictionary() override {
    for (const auto& [key, value] : entries) {
      Release(key, "CFDictionary (its key)");
      Release(value, "CFDictionary (its value)");
    }
  }
  // Kept in the order given, duplicates included; CFDictionaryGetValue scans from the front, so
  // the first match wins.
  std::vector<std::pair<const void*, const void*>> entries;
};

// An integer as 128-bit two's complement, as CFNumber keeps those of 2^63 and more.
struct FakeNumber : FakeObject {
  // When is_float is set only real counts, otherwise only high and low do. -5 is high -1 and low
  // 2^64-5; 2^63 is high 0 and low 2^63.
  FakeNumber() : FakeObject(FakeType::kNumber) {}
  bool is_float = false;
  double real = 0;
  int64_t high = 0;
  uint64_t low = 0;
};

struct FakeDate : FakeObject {
  FakeDate() : FakeObject(FakeType::kDate) {}
  double seconds = 0;
};

struct FakeUid : FakeObject {
  FakeUid() : FakeObject(FakeType::kUid) {}
};

// Core Foundation's booleans are never freed: retains and releases of them count for nothing.
FakeObject true_object(FakeType::kBoolean);
FakeObject false_object(FakeType::kBoolean);

// Everything the fake remembers between calls, guarded by one mutex. It is recursive because calls
// nest while holding it: Release deletes a container whose destructor calls Release again, and
// CFPropertyListCreateWithData calls NewError and Retain.
struct State {
  std::recursive_mutex mutex;
  // The addresses of adopted objects not yet freed. Looking a reference up here first lets Alive
  // reject a freed one without reading its memory.
  std::unordered_set<const FakeObject*> live;
  std::set<std::string> failing;
  // The state owns one reference to this object until it is replaced or reset.
  const void* scripted_plist = nullptr;
  std::string scripted_error;
  std::vector<std::string> plist_inputs;
};

// Allocated once and never deleted, so it still works for calls made while static objects are
// being destroyed.
State& Shared() {
  static auto* state = new State;
  return *state;
}

// The two booleans are static objects that never enter the live set, so each check of that set
// must ask this first.
bool Immortal(const void* ref) { return ref == &true_object || ref == &false_object; }

const char* TypeName(FakeType type) {
  switch (type) {
    case FakeType::kData:
      return "CFData";
    case FakeType::kString:
      return "CFString";
    case FakeType::kArray:
      return "CFArray";
    case FakeType::kDictionary:
      return "CFDictionary";
    case FakeType::kNumber:
      return "CFNumber";
    case FakeType::kBoolean:
      return "CFBoolean";
    case FakeType::kDate:
      return "CFDate";
    case FakeType::kError:
      return "CFError";
    case FakeType::kUid:
      return "keyed archiver UID";
    case FakeType::kCertificate:
      return "SecCertificate";
    case FakeType::kPolicy:
      return "SecPolicy";
    case FakeType::kTrust:
      return "SecTrust";
  }
  return "unknown object";
}

}  // namespace

// The gate for references coming in: it aborts on null or on an address not in the live set,
// naming the caller in the message. The reference is compared as an address and read only by
// callers, after it has passed.
FakeObject* Alive(const void* ref, const char* caller) {
  if (ref == nullptr) Violation(std::string(caller) + "(NULL): Core Foundation crashes here");
  if (Immortal(ref)) return const_cast<FakeObject*>(static_cast<const FakeObject*>(ref));
  State& state = Shared();
  std::lock_guard lock(state.mutex);
  const auto* object = static_cast<const FakeObject*>(ref);
  if (state.live.count(object) == 0) {
    char address[32];
    std::snprintf(address, sizeof address, "%p", ref);
    Violation(std::string(caller) + " was given " + address +
              ", which is no live object: released once too often, or a reference borrowed under the Get "
              "rule and released");
  }
  return const_cast<FakeObject*>(object);
}

namespace {

// The code points of UTF-8 text as UTF-16 units; false when it is not well-formed UTF-8.
bool ToUtf16(const uint8_t* bytes, size_t length, std::u16string& out) {
  static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};  // no overlong forms
  for (size_t i = 0; i < length;) {
    const uint8_t lead = bytes[i];
    size_t extra = 0;
    char32_t code = lead;
    if ((lead & 0xe0) == 0xc0) {
      extra = 1, code = lead & 0x1f;
    } else if ((lead & 0xf0) == 0xe0) {
      extra = 2, code = lead & 0x0f;
    } else if ((lead & 0xf8) == 0xf0) {
      extra = 3, code = lead & 0x07;
    } else if (lead >= 0x80) {
      return false;
    }
    // i is below length, so the subtraction cannot wrap. A lead byte of 0xf0 has extra 3 and needs
    // at least 4 bytes left; a sequence cut short by the end is refused.
    if (length - i <= extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      if ((bytes[i + k] & 0xc0) != 0x80) return false;
      code = (code << 6) | (bytes[i + k] & 0x3f);
    }
    // kLeast is indexed by the number of continuation bytes: C0 80 decodes to 0 with extra 1,
    // which is below 0x80 and so overlong. Values past U+10FFFF and encoded surrogates are refused
    // too.
    if (code < kLeast[extra] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return false;
    if (code >= 0x10000) {
      // U+1F600 leaves 0xF600 after the subtraction: the upper ten bits are 0x3D and the lower ten
      // 0x200, which gives the pair D83D DE00.
      out.push_back(static_cast<char16_t>(0xd800 + ((code - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xdc00 + ((code - 0x10000) & 0x3ff)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
    i += extra + 1;
  }
  return true;
}

// Expects a code point that is no surrogate, which CharacterAt sees to. U+20AC takes the
// three-byte branch and becomes E2 82 AC.
void AppendUtf8(char32_t code, std::string& out) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xc0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3f));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xe0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (code & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (code & 0x3f));
  }
}

// The UTF-8 of the character at units[i] (and its length in units), or length 0 for half of
// a surrogate pair.
size_t CharacterAt(const std::u16string& units, size_t i, size_t end, std::string& utf8) {
  const char16_t unit = units[i];
  // The low half must lie before `end`, not merely within the string, so a range that cuts a pair
  // in two sees its high half as a lone surrogate.
  if (unit >= 0xd800 && unit <= 0xdbff && i + 1 < end && units[i + 1] >= 0xdc00 && units[i + 1] <= 0xdfff) {
    AppendUtf8(0x10000 + ((char32_t{unit} - 0xd800) << 10) + (char32_t{units[i + 1]} - 0xdc00), utf8);
    return 2;
  }
  if (unit >= 0xd800 && unit <= 0xdfff) return 0;
  AppendUtf8(unit, utf8);
  return 1;
}

// Only the addresses of these structures matter: the create functions compare them with the
// callbacks passed in and never read the contents.
struct CallBacks {
  long version = 0;
};

// Identical references match whatever their type; otherwise only strings compare by content. Two
// separate number objects with the same value are therefore different keys.
bool SameKey(const void* a, const void* b) {
  if (a == b) return true;
  auto* x = Alive(a, "CFDictionaryGetValue");
  auto* y = Alive(b, "CFDictionaryGetValue");
  return x->type == FakeType::kString && y->type == FakeType::kString &&
         static_cast<FakeString*>(x)->units == static_cast<FakeString*>(y)->units;
}

}  // namespace

FakeArray::~FakeArray() {
  for (const void* value : values) Release(value, "CFArray (its element)");
}

// Ends the process instead of returning, and callers rely on that: the code after a failed check
// assumes the check passed. The flush comes first because abort need not write out buffered
// output.
void Violation(const std::string& what) {
  std::fprintf(stderr, "fake CoreFoundation: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

// Liveness is checked before the type is read, so the callers' static_cast to the concrete type is
// valid once this returns.
FakeObject* Expect(const void* ref, FakeType type, const char* caller) {
  FakeObject* object = Alive(ref, caller);
  if (object->type != type) {
    Violation(std::string(caller) + " was given a " + TypeName(object->type) + ", not a " + TypeName(type));
  }
  return object;
}

// Registers a new object, without which Alive would reject it. Taking a FakeObject* matters: the
// pointer handed out is that of the base, which is what Alive casts the const void* back to.
const void* Adopt(FakeObject* object) {
  State& state = Shared();
  std::lock_guard lock(state.mutex);
  state.live.insert(object);
  return object;
}

void Retain(const void* ref, const char* caller) {
  FakeObject* object = Alive(ref, caller);
  if (Immortal(ref)) return;
  std::lock_guard lock(Shared().mutex);
  ++object->references;
}

void Release(const void* ref, const char* caller) {
  FakeObject* object = Alive(ref, caller);
  if (Immortal(ref)) return;
  State& state = Shared();
  std::lock_guard lock(state.mutex);
  // The object leaves the live set before it is deleted, so a reference to it is already invalid
  // while its destructor releases what it holds.
  if (--object->references > 0) return;
  state.live.erase(object);
  delete object;  // a container releases its elements
}

// A name put in by FakeCFFail makes every later call of that function fail until FakeCFReset. It
// affects only functions that ask here: CFDataCreate, CFStringCreateWithBytes, CFArrayCreate and
// CFErrorCopyDescription do, CFDictionaryCreate and CFNumberCreate do not.
bool Fails(const std::string& function) {
  State& state = Shared();
  std::lock_guard lock(state.mutex);
  return state.failing.count(function) != 0;
}

const void* NewData(const std::vector<uint8_t>& bytes) {
  auto* data = new FakeData;
  data->bytes = bytes;
  return Adopt(data);
}

// Malformed UTF-8 gives null, decided before anything is allocated, so a refusal leaves no object
// in the live count.
const void* NewString(const std::string& utf8) {
  std::u16string units;
  if (!ToUtf16(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size(), units)) return nullptr;
  auto* text = new FakeString;
  text->units = std::move(units);
  return Adopt(text);
}

std::string Utf8Of(const FakeString& text) {
  std::string out;
  for (size_t i = 0; i < text.units.size();) {
    size_t taken = CharacterAt(text.units, i, text.units.size(), out);
    // Half a surrogate pair has no UTF-8 form; it becomes a question mark and the scan moves on by
    // one unit.
    if (taken == 0) {
      out += '?';
      taken = 1;
    }
    i += taken;
  }
  return out;
}

const void* NewError(const std::string& description) {
  auto* error = new FakeError;
  error->description = description;
  return Adopt(error);
}

// Takes its own retain on each value, once per occurrence when a value repeats. The caller keeps
// its references and must still release them.
const void* NewArray(const std::vector<const void*>& values) {
  for (const void* value : values) Retain(value, "CFArrayCreate");
  auto* array = new FakeArray;
  array->values = values;
  return Adopt(array);
}

const void* NewDictionary(const std::vector<std::pair<const void*, const void*>>& entries) {
  for (const auto& [key, value] : entries) {
    Retain(key, "CFDictionaryCreate");
    Retain(value, "CFDictionaryCreate");
  }
  auto* dictionary = new FakeDictionary;
  dictionary->entries = entries;
  return Adopt(dictionary);
}

}  // namespace corvanta::fakes

using namespace corvanta::fakes;  // NOLINT: the exported functions below are Core Foundation's names

namespace {
constexpr uint32_t kUtf8 = 0x08000100;
// Passed by value across the C interface, so it must keep the layout of CFRange: two longs,
// location first.
struct Range {
  long location;
  long length;
};
}  // namespace

extern "C" {

// A const object at namespace scope has internal linkage in C++, even inside a braced extern "C"
// block. Declaring these extern first exports the definitions below, so they can be looked up by
// name.
extern const CallBacks kCFTypeArrayCallBacks;
extern const CallBacks kCFTypeDictionaryKeyCallBacks;
extern const CallBacks kCFTypeDictionaryValueCallBacks;
extern const void* const kCFBooleanTrue;
extern const void* const kCFBooleanFalse;
const CallBacks kCFTypeArrayCallBacks{};
const CallBacks kCFTypeDictionaryKeyCallBacks{};
const CallBacks kCFTypeDictionaryValueCallBacks{};
// As in Core Foundation, the symbol is a variable holding the reference: whoever looks it up gets
// the address of this pointer and must read it to reach the boolean.
const void* const kCFBooleanTrue = &true_object;
const void* const kCFBooleanFalse = &false_object;

const void* CFRetain(const void* ref) {
  Retain(ref, "CFRetain");
  return ref;
}
void CFRelease(const void* ref) { Release(ref, "CFRelease"); }
// A type ID is simply the FakeType value, which the CF...GetTypeID functions below return as well,
// so the usual comparison of the two works.
unsigned long CFGetTypeID(const void* ref) { return static_cast<unsigned long>(Alive(ref, "CFGetTypeID")->type); }

unsigned long CFDataGetTypeID() { return static_cast<unsigned long>(FakeType::kData); }
unsigned long CFStringGetTypeID() { return static_cast<unsigned long>(FakeType::kString); }
unsigned long CFArrayGetTypeID() { return static_cast<unsigned long>(FakeType::kArray); }
unsigned long CFDictionaryGetTypeID() { return static_cast<unsigned long>(FakeType::kDictionary); }
unsigned long CFNumberGetTypeID() { return static_cast<unsigned long>(FakeType::kNumber); }
unsigned long CFBooleanGetTypeID() { return static_cast<unsigned long>(FakeType::kBoolean); }
unsigned long CFDateGetTypeID() { return static_cast<unsigned long>(FakeType::kDate); }
unsigned long CFErrorGetTypeID() { return static_cast<unsigned long>(FakeType::kError); }

const void* CFDataCreate(const void*, const uint8_t* bytes, long length) {
  // Bad arguments abort even when a failure is scripted, since that check comes first. Zero bytes
  // at a null pointer are accepted.
  if (length < 0 || (bytes == nullptr && length > 0)) Violation("CFDataCreate was given no bytes");
  if (Fails("CFDataCreate")) return nullptr;
  return NewData(std::vector<uint8_t>(bytes, bytes + length));
}
// Points into the object's own storage, so it is valid only as long as the data object lives.
const uint8_t* CFDataGetBytePtr(const void* data) {
  return static_cast<FakeData*>(Expect(data, FakeType::kData, "CFDataGetBytePtr"))->bytes.data();
}
long CFDataGetLength(const void* data) {
  return static_cast<long>(static_cast<FakeData*>(Expect(data, FakeType::kData, "CFDataGetLength"))->bytes.size());
}

const void* CFStringCreateWithBytes(const void*, const uint8_t* bytes, long length, uint32_t encoding,
                                    unsigned char) {
  if (encoding != kUtf8) Violation("CFStringCreateWithBytes: the fake knows UTF-8 only");
  if (length < 0 || (bytes == nullptr && length > 0)) Violation("CFStringCreateWithBytes was given no bytes");
  if (Fails("CFStringCreateWithBytes")) return nullptr;
  return NewString(std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length)));
}
// Counts UTF-16 units, not characters or bytes: U+1F600 alone has length 2.
long CFStringGetLength(const void* text) {
  return static_cast<long>(
      static_cast<FakeString*>(Expect(text, FakeType::kString, "CFStringGetLength"))->units.size());
}
// Whole characters, as many as `buffer` holds; one the encoding cannot hold becomes
// `loss_byte`, or ends the conversion when that is 0. Answers the units converted.
long CFStringGetBytes(const void* text, Range range, uint32_t encoding, uint8_t loss_byte, unsigned char,
                      uint8_t* buffer, long room, long* used) {
  const auto* string = static_cast<FakeString*>(Expect(text, FakeType::kString, "CFStringGetBytes"));
  if (encoding != kUtf8) Violation("CFStringGetBytes: the fake knows UTF-8 only");
  const auto size = static_cast<long>(string->units.size());
  if (range.location < 0 || range.length < 0 || range.location + range.length > size) {
    Violation("CFStringGetBytes was given a range outside the string");
  }
  const auto end = static_cast<size_t>(range.location + range.length);
  size_t i = static_cast<size_t>(range.location);
  long written = 0;
  while (i < end) {
    std::string utf8;
    size_t taken = CharacterAt(string->units, i, end, utf8);
    if (taken == 0) {
      // With no loss byte the conversion stops before the lone surrogate, and the answer tells the
      // caller how far it got.
      if (loss_byte == 0) break;
      utf8 = std::string(1, static_cast<char>(loss_byte));
      taken = 1;
    }
    // Without a buffer `room` is ignored and the loop only counts, so `used` reports the bytes
    // needed. With room 4, "é€" writes the 2 bytes of é and stops, as the 3 of € would make 5:
    // used is 2 and the answer 1.
    if (buffer != nullptr && written + static_cast<long>(utf8.size()) > room) break;
    if (buffer != nullptr) std::memcpy(buffer + written, utf8.data(), utf8.size());
    written += static_cast<long>(utf8.size());
    i += taken;
  }
  if (used != nullptr) *used = written;
  return static_cast<long>(i) - range.location;
}

const void* CFArrayCreate(const void*, const void** values, long count, const void* callbacks) {
  if (callbacks != &kCFTypeArrayCallBacks) Violation("CFArrayCreate: the fake knows kCFTypeArrayCallBacks only");
  if (count < 0 || (values == nullptr && count > 0)) Violation("CFArrayCreate was given no values");
  if (Fails("CFArrayCreate")) return nullptr;
  for (long i = 0; i < count; ++i) Alive(values[i], "CFArrayCreate");
  return NewArray(std::vector<const void*>(values, values + count));
}
long CFArrayGetCount(const void* array) {
  return static_cast<long>(
      static_cast<FakeArray*>(Expect(array, FakeType::kArray, "CFArrayGetCount"))->values.size());
}
// The reference is borrowed: no retain is taken, so it lasts only while something holds the
// element. A caller that wants it longer must retain it.
const void* CFArrayGetValueAtIndex(const void* array, long index) {
  auto* values = &static_cast<FakeArray*>(Expect(array, FakeType::kArray, "CFArrayGetValueAtIndex"))->values;
  if (index < 0 || static_cast<size_t>(index) >= values->size()) {
    Violation("CFArrayGetValueAtIndex was given an index outside the array");
  }
  return (*values)[static_cast<size_t>(index)];
}

const void* CFDictionaryCreate(const void*, const void** keys, const void** values, long count,
                               const void* key_callbacks, const void* value_callbacks) {
  if (key_callbacks != &kCFTypeDictionaryKeyCallBacks || value_callbacks != &kCFTypeDictionaryValueCallBacks) {
    Violation("CFDictionaryCreate: the fake knows the kCFTypeDictionary callbacks only");
  }
  std::vector<std::pair<const void*, const void*>> entries;
  for (long i = 0; i < count; ++i) entries.emplace_back(keys[i], values[i]);
  return NewDictionary(entries);
}
// Returns a borrowed reference, or null when no key matches.
const void* CFDictionaryGetValue(const void* dictionary, const void* key) {
  auto* entries =
      &static_cast<FakeDictionary*>(Expect(dictionary, FakeType::kDictionary, "CFDictionaryGetValue"))->entries;
  for (const auto& [k, v] : *entries) {
    if (SameKey(k, key)) return v;
  }
  return nullptr;
}

const void* CFNumberCreate(const void*, long type, const void* value) {
  auto* number = new FakeNumber;
  switch (type) {
    case 4:  // kCFNumberSInt64Type
    case 11: {
      int64_t v;
      std::memcpy(&v, value, sizeof v);
      // Extends the sign into the upper half, so the pair reads as one 128-bit value.
      number->high = v < 0 ? -1 : 0;
      number->low = static_cast<uint64_t>(v);
      break;
    }
    case 17:  // kCFNumberSInt128Type: {int64_t high; uint64_t low}
      // Read as two halves, high first and low at byte 8, the same layout CFNumberGetValue writes
      // for this type.
      std::memcpy(&number->high, value, sizeof number->high);
      std::memcpy(&number->low, static_cast<const char*>(value) + 8, sizeof number->low);
      break;
    case 6:  // kCFNumberFloat64Type
    case 13:
      number->is_float = true;
      std::memcpy(&number->real, value, sizeof number->real);
      break;
    default:
      delete number;
      Violation("CFNumberCreate: a type the fake does not know");
  }
  return Adopt(number);
}
unsigned char CFNumberIsFloatType(const void* number) {
  return static_cast<FakeNumber*>(Expect(number, FakeType::kNumber, "CFNumberIsFloatType"))->is_float;
}
// As Core Foundation converts: an out-of-range value comes back clamped, answered with false.
unsigned char CFNumberGetValue(const void* ref, long type, void* out) {
  const auto* number = static_cast<FakeNumber*>(Expect(ref, FakeType::kNumber, "CFNumberGetValue"));
  if (out == nullptr) Violation("CFNumberGetValue was given nowhere to write");
  int64_t high = number->high;
  uint64_t low = number->low;
  bool exact = true;
  // A floating value is first cut to an integer, then goes through the same paths as a stored one.
  // 2.5 yields 2 with `exact` false; 3.0 yields 3 with `exact` true.
  if (number->is_float) {
    const double r = number->real;
    exact = r == static_cast<double>(static_cast<int64_t>(r));
    const int64_t v = r >= 9.2e18    ? std::numeric_limits<int64_t>::max()
                      : r <= -9.2e18 ? std::numeric_limits<int64_t>::min()
                                     : static_cast<int64_t>(r);
    high = v < 0 ? -1 : 0;
    low = static_cast<uint64_t>(v);
  }
  switch (type) {
    case 4:
    case 11: {
      constexpr uint64_t kSignBit = uint64_t{1} << 63;
      int64_t v = static_cast<int64_t>(low);
      // The value fits in 64 bits when the upper half merely repeats the sign bit of the lower.
      // 2^63 has high 0 but that bit set, so it is clamped to the largest int64_t and answered
      // with false; -2^63 has high -1 and fits.
      const bool fits = (high == 0 && low < kSignBit) || (high == -1 && low >= kSignBit);
      if (!fits) v = high < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
      std::memcpy(out, &v, sizeof v);
      return exact && fits;
    }
    case 17:
      std::memcpy(out, &high, sizeof high);
      std::memcpy(static_cast<char*>(out) + 8, &low, sizeof low);
      return exact;
    default:
      Violation("CFNumberGetValue: a type the fake does not know");
  }
}

unsigned char CFBooleanGetValue(const void* boolean) {
  return Expect(boolean, FakeType::kBoolean, "CFBooleanGetValue") == &true_object;
}

const void* CFDateCreate(const void*, double seconds) {
  auto* date = new FakeDate;
  date->seconds = seconds;
  return Adopt(date);
}

// The string is new and belongs to the caller. Null comes back on a scripted failure, and also
// when the description is not valid UTF-8.
const void* CFErrorCopyDescription(const void* error) {
  const auto* failure = static_cast<FakeError*>(Expect(error, FakeType::kError, "CFErrorCopyDescription"));
  if (Fails("CFErrorCopyDescription")) return nullptr;
  return NewString(failure->description);
}

// The scripted answer, whatever the bytes hold; the bytes are kept for the test.
const void* CFPropertyListCreateWithData(const void*, const void* data, unsigned long options, long* format,
                                         const void** error) {
  const auto* bytes = static_cast<FakeData*>(Expect(data, FakeType::kData, "CFPropertyListCreateWithData"));
  if (options > 2) Violation("CFPropertyListCreateWithData was given unknown options");
  State& state = Shared();
  std::lock_guard lock(state.mutex);
  // Recorded before the answer is chosen, so calls that end in an error are kept too.
  state.plist_inputs.emplace_back(bytes->bytes.begin(), bytes->bytes.end());
  if (state.scripted_plist == nullptr) {
    if (error != nullptr) {
      *error = NewError(state.scripted_error.empty() ? "the test scripted no answer" : state.scripted_error);
    }
    return nullptr;
  }
  if (format != nullptr) *format = 100;  // kCFPropertyListXMLFormat_v1_0
  // The caller gets a reference of its own to release, while the state keeps its one, so the same
  // answer can be given repeatedly.
  Retain(state.scripted_plist, "CFPropertyListCreateWithData");
  return state.scripted_plist;
}

// Leaves out the scripted root, which the state itself holds. Only the root is subtracted: objects
// inside a scripted container still count.
long FakeCFLiveObjects() {
  State& state = Shared();
  std::lock_guard lock(state.mutex);
  return static_cast<long>(state.live.size()) - (state.scripted_plist != nullptr ? 1 : 0);
}

void FakeCFFail(const char* function) {
  State& state = Shared();
  std::lock_guard lock(state.mutex);
  state.failing.insert(function);
}

// Takes over the caller's reference to `root` without a retain, so the caller must not release it
// afterwards. A previously scripted root is released.
void FakeCFScriptPropertyList(const void* root) {
  State& state = Shared();
  std::lock_guard lock(state.mutex);
  Alive(root, "FakeCFScriptPropertyList");
  if (state.scripted_plist != nullptr) Release(state.scripted_plist, "FakeCFScriptPropertyList");
  state.scripted_plist = root;
}

// Drops any scripted root, since CFPropertyListCreateWithData reports an error only when there is
// none. An empty description yields the default text.
void FakeCFScriptPropertyListError(const char* description) {
  State& state = Shared();
  std::lock_guard lock(state.mutex);
  if (state.scripted_plist != nullptr) Release(state.scripted_plist, "FakeCFScriptPropertyListError");
  state.scripted_plist = nullptr;
  state.scripted_error = description;
}

void FakeCFPropertyListInputs(std::vector<std::string>* out) {
  State& state = Shared();
  std::lock_guard lock(state.mutex);
  *out = state.plist_inputs;
}

// Clears the script, the failures and the recorded inputs, but not the live set: objects a test
// has not released still show in FakeCFLiveObjects.
void FakeCFReset() {
  State& state = Shared();
  std::lock_guard lock(state.mutex);
  if (state.scripted_plist != nullptr) Release(state.scripted_plist, "FakeCFReset");
  state.scripted_plist = nullptr;
  state.scripted_error.clear();
  state.failing.clear();
  state.plist_inputs.clear();
}

// Makes an object whose type ID matches none of the CF...GetTypeID functions here, for a value
// that code testing against those types does not recognise. The caller owns it.
const void* FakeCFNewUid() { return Adopt(new FakeUid); }

}  // extern "C"
