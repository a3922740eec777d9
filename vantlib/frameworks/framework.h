#pragma once

#include <string>
#include <type_traits>

#include "vantlib/base/error.h"
#include "vantlib/base/expected.h"

// Apple's frameworks as the library reaches them: opened with the dynamic loader when first
// needed and their functions looked up by name, so that no build needs the SDK's framework
// headers or stubs and the binary's load commands name only libSystem. The sources that do so
// compile on every platform; the tests run them against fake frameworks of their own.
namespace vantlib::frameworks {

// Where each framework is opened from. The product takes SystemFrameworks() and nothing else:
// no setting and no environment variable changes what it loads.
struct FrameworkPaths {
  std::string core_foundation;
  std::string security;
  std::string system_configuration;
};
const FrameworkPaths& SystemFrameworks();

// One framework, open while the object lives. Bind fills symbol slots; the first symbol that
// is missing is kept and told by Unbound.
class Framework {
 public:
  Framework() = default;
  Framework(Framework&& other) noexcept;
  Framework& operator=(Framework&& other) noexcept;
  Framework(const Framework&) = delete;
  Framework& operator=(const Framework&) = delete;
  ~Framework();

  // The framework at `path`, or why the loader cannot open it.
  static Expected<Framework> Open(const std::string& path);

  // `slot` is a function pointer, or `const void*` for a data symbol (whose address is what
  // the callers pass on).
  template <typename T>
  void Bind(const char* name, T& slot) {
    void* symbol = Lookup(name);
    if constexpr (std::is_function_v<std::remove_pointer_t<T>>) {
      slot = reinterpret_cast<T>(symbol);
    } else {
      static_assert(std::is_same_v<T, const void*>, "a data symbol's slot is const void*");
      slot = symbol;
    }
  }
  // The first symbol Bind did not find, or no error.
  Error Unbound() const { return unbound_; }

 private:
  void* Lookup(const char* name);
  void Close() noexcept;

  std::string path_;
  void* handle_ = nullptr;
  Error unbound_;
};

}  // namespace vantlib::frameworks
