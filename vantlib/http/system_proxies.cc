#include "vantlib/http/system_proxies.h"

#include <utility>

#include "vantlib/frameworks/core_foundation.h"

namespace vantlib::http {

struct SystemProxies::Api {
  std::shared_ptr<const frameworks::CoreFoundation> cf;
  frameworks::Framework configuration;
  frameworks::CFTypeRef (*SCDynamicStoreCopyProxies)(frameworks::CFTypeRef store) = nullptr;
};

SystemProxies::SystemProxies(frameworks::FrameworkPaths paths) : paths_(std::move(paths)) {}

SystemProxies::~SystemProxies() = default;

const SystemProxies::Api* SystemProxies::Loaded() const noexcept {
  try {
    std::call_once(loaded_, [this] {
      auto api = std::make_unique<Api>();
      Expected<std::shared_ptr<const frameworks::CoreFoundation>> cf =
          frameworks::CoreFoundation::Load(paths_.core_foundation);
      Expected<frameworks::Framework> configuration = frameworks::Framework::Open(paths_.system_configuration);
      if (cf.err || configuration.err) return;
      api->cf = std::move(cf.value);
      api->configuration = std::move(configuration.value);
      api->configuration.Bind("SCDynamicStoreCopyProxies", api->SCDynamicStoreCopyProxies);
      // Only both together: what is copied must be released.
      if (!api->configuration.Unbound()) api_ = std::move(api);
    });
  } catch (...) {  // without the settings, the lookup still runs
  }
  return api_.get();
}

const void* SystemProxies::Copy(const void* store) const noexcept {
  const Api* api = Loaded();
  return api != nullptr ? api->SCDynamicStoreCopyProxies(store) : nullptr;
}

void SystemProxies::Release(const void* proxies) const noexcept {
  const Api* api = Loaded();
  if (proxies != nullptr && api != nullptr) api->cf->CFRelease(proxies);
}

}  // namespace vantlib::http
