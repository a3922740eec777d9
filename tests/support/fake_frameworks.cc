/*
 * Loads three fake framework libraries with dlopen and drives them through symbols looked up by
 * name at each call. Their state lives in the libraries and outlasts each FakeFrameworks object,
 * so the constructor and the destructor both reset it, and the destructor then expects no live
 * objects. Tests build values from the inside out: Array and Dictionary take over the references
 * they are given, which leaves only the root to release.
 */
#include "tests/support/fake_frameworks.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace corvanta::testing {
namespace {

// CoreFoundation's own values for the UTF-8 encoding and the number types, spelled out because no
// CoreFoundation header is included.
constexpr uint32_t kUtf8 = 0x08000100;
constexpr long kSInt64 = 4;
constexpr long kSInt128 = 17;
constexpr long kFloat64 = 6;

// The fakes stay loaded for the life of the process (their state is theirs, not the test's).
void* Open(const char* path) {
  // RTLD_NOW brings an unresolved function to light here rather than in the middle of a test, and
  // RTLD_LOCAL keeps the fakes' symbols from resolving references in libraries loaded later.
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle == nullptr) {
    const char* why = dlerror();
    ADD_FAILURE() << "cannot load " << path << ": " << (why ? why : "?");
    std::abort();  // nothing of a test that needs the fakes can go on
  }
  return handle;
}

}  // namespace

FakeFrameworks::FakeFrameworks()
    : core_foundation_(Open(CORVANTA_FAKE_CORE_FOUNDATION)),
      security_(Open(CORVANTA_FAKE_SECURITY)),
      system_configuration_(Open(CORVANTA_FAKE_SYSTEM_CONFIGURATION)) {
  Reset();
}

FakeFrameworks::~FakeFrameworks() {
  Reset();
  EXPECT_EQ(LiveObjects(), 0) << "objects of the fake CoreFoundation were never released";
}

// These are the paths the constructor opened. Loading one again with dlopen yields the same
// library, so code under test that does so shares the state scripted here.
vantlib::frameworks::FrameworkPaths FakeFrameworks::paths() {
  return {CORVANTA_FAKE_CORE_FOUNDATION, CORVANTA_FAKE_SECURITY, CORVANTA_FAKE_SYSTEM_CONFIGURATION};
}

// The type F is taken on trust: a signature that does not match the symbol still compiles and goes
// wrong only at the call. For a variable, F is a pointer to it, and the caller reads the value
// through that pointer. Function pointers need the separate branch because static_cast cannot make
// one from void*.
template <typename F>
F FakeFrameworks::Find(void* handle, const char* name) const {
  void* symbol = dlsym(handle, name);
  if (symbol == nullptr) {
    ADD_FAILURE() << "the fake frameworks have no " << name;
    std::abort();
  }
  if constexpr (std::is_pointer_v<F> && std::is_function_v<std::remove_pointer_t<F>>) {
    return reinterpret_cast<F>(symbol);
  } else {
    return static_cast<F>(symbol);
  }
}

long FakeFrameworks::LiveObjects() const { return Find<long (*)()>(core_foundation_, "FakeCFLiveObjects")(); }

// A default script replaces the one set by an earlier test, and the proxy answer goes back to
// true.
void FakeFrameworks::Reset() const {
  Find<void (*)()>(core_foundation_, "FakeCFReset")();
  const fakes::SecurityScript script;
  Find<void (*)(const fakes::SecurityScript*)>(security_, "FakeSecurityScript")(&script);
  AnswerProxies(true);
}

void FakeFrameworks::Fail(const char* function) const {
  Find<void (*)(const char*)>(core_foundation_, "FakeCFFail")(function);
}

// The length is passed explicitly, so the text may be empty or hold zero bytes. The final 0 says
// that the bytes carry no byte order mark.
const void* FakeFrameworks::String(std::string_view utf8) const {
  return Find<const void* (*)(const void*, const uint8_t*, long, uint32_t, unsigned char)>(
      core_foundation_, "CFStringCreateWithBytes")(nullptr, reinterpret_cast<const uint8_t*>(utf8.data()),
                                                   static_cast<long>(utf8.size()), kUtf8, 0);
}

const void* FakeFrameworks::Signed(int64_t value) const {
  return Find<const void* (*)(const void*, long, const void*)>(core_foundation_, "CFNumberCreate")(
      nullptr, kSInt64, &value);
}

const void* FakeFrameworks::Unsigned(uint64_t value) const {
  // CFNumber has no unsigned 64-bit type, so the value becomes the low half of a signed 128-bit
  // number whose high half is zero. 18446744073709551615 stays positive this way; as a signed
  // 64-bit number the same bits would read as -1.
  const struct {
    int64_t high;
    uint64_t low;
  } wide{0, value};
  return Find<const void* (*)(const void*, long, const void*)>(core_foundation_, "CFNumberCreate")(
      nullptr, kSInt128, &wide);
}

const void* FakeFrameworks::Real(double value) const {
  return Find<const void* (*)(const void*, long, const void*)>(core_foundation_, "CFNumberCreate")(
      nullptr, kFloat64, &value);
}

const void* FakeFrameworks::Boolean(bool value) const {
  // The symbol is a variable that holds the object's address, hence the extra dereference. This
  // hands out a shared constant and creates no object.
  return *Find<const void* const*>(core_foundation_, value ? "kCFBooleanTrue" : "kCFBooleanFalse");
}

// CoreFoundation counts seconds from the start of 2001 in UTC, not from 1970; 0 is that instant.
const void* FakeFrameworks::Date(double seconds) const {
  return Find<const void* (*)(const void*, double)>(core_foundation_, "CFDateCreate")(nullptr, seconds);
}

const void* FakeFrameworks::Data(std::string_view bytes) const {
  return Find<const void* (*)(const void*, const uint8_t*, long)>(core_foundation_, "CFDataCreate")(
      nullptr, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<long>(bytes.size()));
}

const void* FakeFrameworks::Uid() const { return Find<const void* (*)()>(core_foundation_, "FakeCFNewUid")(); }

// Takes over one reference per element. The array retains its values through the callbacks, so
// releasing them afterwards leaves it as their holder; releasing before the create call could free
// them too early. A value the caller still needs, or lists twice, must have a further reference.
const void* FakeFrameworks::Array(const std::vector<const void*>& values) const {
  std::vector<const void*> copy = values;
  // The create call wants the address of the callbacks structure, so the symbol is passed as found
  // and not dereferenced as in Boolean.
  const void* array = Find<const void* (*)(const void*, const void**, long, const void*)>(
      core_foundation_, "CFArrayCreate")(nullptr, copy.data(), static_cast<long>(copy.size()),
                                         Find<const void*>(core_foundation_, "kCFTypeArrayCallBacks"));
  auto release = Find<void (*)(const void*)>(core_foundation_, "CFRelease");
  for (const void* value : values) release(value);
  return array;
}

// Consumes the values as Array does. The key strings are made here and released here too, once the
// dictionary has retained them, so the caller never handles them.
const void* FakeFrameworks::Dictionary(const std::vector<std::pair<std::string, const void*>>& entries) const {
  std::vector<const void*> keys, values;
  // Both vectors grow together, so keys[i] belongs to values[i], as CFDictionaryCreate expects.
  for (const auto& [key, value] : entries) {
    keys.push_back(String(key));
    values.push_back(value);
  }
  const void* dictionary =
      Find<const void* (*)(const void*, const void**, const void**, long, const void*, const void*)>(
          core_foundation_, "CFDictionaryCreate")(
          nullptr, keys.data(), values.data(), static_cast<long>(keys.size()),
          Find<const void*>(core_foundation_, "kCFTypeDictionaryKeyCallBacks"),
          Find<const void*>(core_foundation_, "kCFTypeDictionaryValueCallBacks"));
  auto release = Find<void (*)(const void*)>(core_foundation_, "CFRelease");
  for (size_t i = 0; i < keys.size(); ++i) {
    release(keys[i]);
    release(values[i]);
  }
  return dictionary;
}

void FakeFrameworks::ScriptPropertyList(const void* root) const {
  Find<void (*)(const void*)>(core_foundation_, "FakeCFScriptPropertyList")(root);
}

void FakeFrameworks::ScriptPropertyListError(const std::string& description) const {
  Find<void (*)(const char*)>(core_foundation_, "FakeCFScriptPropertyListError")(description.c_str());
}

std::vector<std::string> FakeFrameworks::PropertyListInputs() const {
  std::vector<std::string> inputs;
  // The library fills a std::vector that lives on this side, so both must be built with the same
  // standard library and compatible settings. The same holds for SecurityQuestions.
  Find<void (*)(std::vector<std::string>*)>(core_foundation_, "FakeCFPropertyListInputs")(&inputs);
  return inputs;
}

void FakeFrameworks::ScriptSecurity(const fakes::SecurityScript& script) const {
  Find<void (*)(const fakes::SecurityScript*)>(security_, "FakeSecurityScript")(&script);
}

std::vector<fakes::SecurityQuestion> FakeFrameworks::SecurityQuestions() const {
  std::vector<fakes::SecurityQuestion> questions;
  Find<void (*)(std::vector<fakes::SecurityQuestion>*)>(security_, "FakeSecurityQuestions")(&questions);
  return questions;
}

// A test that passes false need not undo it, since Reset passes true again when the object is
// dropped.
void FakeFrameworks::AnswerProxies(bool dictionary) const {
  Find<void (*)(bool)>(system_configuration_, "FakeSystemConfigurationAnswer")(dictionary);
}

long FakeFrameworks::ProxyCalls() const {
  return Find<long (*)()>(system_configuration_, "FakeSystemConfigurationCalls")();
}

}  // namespace corvanta::testing
