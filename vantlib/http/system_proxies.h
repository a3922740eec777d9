#pragma once

#include <memory>
#include <mutex>

#include "vantlib/base/expected.h"
#include "vantlib/frameworks/framework.h"

namespace vantlib::http {

// SystemConfiguration's proxy settings, the call that the macOS binary's libcurl makes before
// each lookup (system_proxies_darwin.cc hands it the system's frameworks). The frameworks are
// opened from `paths` on first use; where they cannot be, there are no settings. Both calls
// are made from libcurl's C frames: nothing escapes them.
class SystemProxies {
 public:
  explicit SystemProxies(frameworks::FrameworkPaths paths);
  ~SystemProxies();
  SystemProxies(const SystemProxies&) = delete;
  SystemProxies& operator=(const SystemProxies&) = delete;

  // SCDynamicStoreCopyProxies(store) under the Copy rule, or null.
  const void* Copy(const void* store) const noexcept;
  // Releases what Copy gave; null is nothing to release.
  void Release(const void* proxies) const noexcept;

 private:
  struct Api;
  const Api* Loaded() const noexcept;

  frameworks::FrameworkPaths paths_;
  mutable std::once_flag loaded_;
  mutable std::unique_ptr<Api> api_;
};

}  // namespace vantlib::http
