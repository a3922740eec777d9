/*
 * Opens a shared library with the dynamic loader, looks up its symbols by name and closes it with
 * the owning object. Open yields a Framework or the loader's reason; each lookup then records the
 * first missing name, so a caller can bind many symbols and check once. The handle has a single
 * owner, and moving leaves the source with none.
 */
#include "vantlib/frameworks/framework.h"

#include <dlfcn.h>
#include <fmt/format.h>

#include <utility>

namespace vantlib::frameworks {

const FrameworkPaths& SystemFrameworks() {
  // Allocated once and never freed, so the paths stay valid even for code that runs during static
  // destruction.
  static const auto* paths = new FrameworkPaths{
      "/System/Library/Frameworks/CoreFoundation.framework/CoreFoundation",
      "/System/Library/Frameworks/Security.framework/Security",
      "/System/Library/Frameworks/SystemConfiguration.framework/SystemConfiguration",
  };
  return *paths;
}

Framework::Framework(Framework&& other) noexcept
    : path_(std::move(other.path_)),
      handle_(std::exchange(other.handle_, nullptr)),
      unbound_(std::move(other.unbound_)) {}

Framework& Framework::operator=(Framework&& other) noexcept {
  if (this != &other) {
    // The handle held so far must be closed before it is overwritten, or that library would stay
    // open.
    Close();
    path_ = std::move(other.path_);
    handle_ = std::exchange(other.handle_, nullptr);
    unbound_ = std::move(other.unbound_);
  }
  return *this;
}

Framework::~Framework() { Close(); }

void Framework::Close() noexcept {
  if (handle_ != nullptr) dlclose(handle_);
  handle_ = nullptr;
}

Expected<Framework> Framework::Open(const std::string& path) {
  Framework framework;
  framework.path_ = path;
  framework.handle_ = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (framework.handle_ == nullptr) {
    // Read at once, because a later loader call can replace or clear the message; dlerror may also
    // return null.
    const char* why = dlerror();
    return Error::New(fmt::format("cannot load {}: {}", path, why != nullptr ? why : "unknown reason"));
  }
  return framework;
}

void* Framework::Lookup(const char* name) {
  void* symbol = handle_ != nullptr ? dlsym(handle_, name) : nullptr;
  if (symbol == nullptr && !unbound_) unbound_ = Error::New(fmt::format("{} has no {}", path_, name));
  return symbol;
}

}  // namespace vantlib::frameworks
