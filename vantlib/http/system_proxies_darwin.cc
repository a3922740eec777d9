#include <dlfcn.h>

// The libcurl that scripts/build-macos builds resolves names with the system's getaddrinfo,
// which knows the Mac's scoped (VPN) resolvers. Before each lookup libcurl asks
// SystemConfiguration for the proxy settings and drops the answer: only then does getaddrinfo
// turn an IPv4 literal into the NAT64 address of an IPv6-only network. That build links no
// framework, so its libcurl calls the two functions below instead (its build renames the
// calls), and they load the frameworks at run time. Without them the lookup still runs; only
// the literal's translation is missing. libcurl linked against the frameworks, as in the
// Homebrew build, never calls these.
namespace {

using CFTypeRef = const void*;

constexpr char kSystemConfiguration[] =
    "/System/Library/Frameworks/SystemConfiguration.framework/SystemConfiguration";
constexpr char kCoreFoundation[] = "/System/Library/Frameworks/CoreFoundation.framework/CoreFoundation";

struct ProxyApi {
  CFTypeRef (*copy_proxies)(CFTypeRef store) = nullptr;
  void (*release)(CFTypeRef object) = nullptr;
};

// Looked up once for the process; the handles stay open for its life.
const ProxyApi& Api() noexcept {
  static const ProxyApi api = [] {
    ProxyApi found;
    void* configuration = dlopen(kSystemConfiguration, RTLD_LAZY | RTLD_LOCAL);
    void* foundation = dlopen(kCoreFoundation, RTLD_LAZY | RTLD_LOCAL);
    if (configuration == nullptr || foundation == nullptr) return found;
    auto copy_proxies =
        reinterpret_cast<CFTypeRef (*)(CFTypeRef)>(dlsym(configuration, "SCDynamicStoreCopyProxies"));
    auto release = reinterpret_cast<void (*)(CFTypeRef)>(dlsym(foundation, "CFRelease"));
    // Only both together: what is copied must be released.
    if (copy_proxies != nullptr && release != nullptr) found = {copy_proxies, release};
    return found;
  }();
  return api;
}

}  // namespace

extern "C" CFTypeRef CorvantaCopySystemProxies(CFTypeRef store) noexcept {
  const ProxyApi& api = Api();
  return api.copy_proxies != nullptr ? api.copy_proxies(store) : nullptr;
}

extern "C" void CorvantaReleaseSystemProxies(CFTypeRef proxies) noexcept {
  if (proxies != nullptr) Api().release(proxies);
}
