#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/fakes/fake_objects.h"
#include "vantlib/frameworks/framework.h"

namespace corvanta::testing {

// The fake frameworks of tests/fakes/, open in the test process beside the code under test,
// which opens them itself from paths(). One at a time per process: they keep one state.
// When it goes, every object the fakes made must have been released.
class FakeFrameworks {
 public:
  FakeFrameworks();
  ~FakeFrameworks();
  FakeFrameworks(const FakeFrameworks&) = delete;
  FakeFrameworks& operator=(const FakeFrameworks&) = delete;

  static vantlib::frameworks::FrameworkPaths paths();

  // Objects of the fake CoreFoundation alive now (not counting a scripted property list).
  long LiveObjects() const;
  // Drops scripts, failures and records; objects the code under test holds stay counted.
  void Reset() const;
  // `function` of the fake CoreFoundation or Security answers as if memory ran out.
  void Fail(const char* function) const;

  // Values as Core Foundation makes them, each owned by the caller; a container takes over
  // the references of its elements.
  const void* String(std::string_view utf8) const;
  const void* Signed(int64_t value) const;
  const void* Unsigned(uint64_t value) const;  // as CFNumber holds 2^63 and more: 128 bits
  const void* Real(double value) const;
  const void* Boolean(bool value) const;
  const void* Date(double seconds) const;
  const void* Data(std::string_view bytes) const;
  const void* Uid() const;
  const void* Array(const std::vector<const void*>& values) const;
  const void* Dictionary(const std::vector<std::pair<std::string, const void*>>& entries) const;

  // What CFPropertyListCreateWithData answers from now on: `root` (taken over), or an error.
  void ScriptPropertyList(const void* root) const;
  void ScriptPropertyListError(const std::string& description) const;
  std::vector<std::string> PropertyListInputs() const;

  void ScriptSecurity(const fakes::SecurityScript& script) const;
  std::vector<fakes::SecurityQuestion> SecurityQuestions() const;

  void AnswerProxies(bool dictionary) const;
  long ProxyCalls() const;

 private:
  template <typename F>
  F Find(void* handle, const char* name) const;

  void* core_foundation_ = nullptr;
  void* security_ = nullptr;
  void* system_configuration_ = nullptr;
};

}  // namespace corvanta::testing
