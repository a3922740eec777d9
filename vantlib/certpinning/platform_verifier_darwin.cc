#include <dlfcn.h>
#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "vantlib/certpinning/platform_verifier.h"

// The Security framework's trust evaluation, the decision every program on the Mac takes: it
// knows the anchors that an administrator or a management profile put into the keychains,
// which OpenSSL's PEM file does not. The frameworks are loaded when first asked, with the
// dynamic loader of libSystem, so that a build without the macOS SDK (and so without the
// framework headers and stubs) has them too. The few types and functions used are declared
// here from their documented C interfaces.
namespace vantlib::certpinning {
namespace {

using Outcome = PlatformVerdict::Outcome;

using CFTypeRef = const void*;
using CFIndex = long;
using Boolean = unsigned char;
using OSStatus = int32_t;
using CFStringEncoding = uint32_t;
struct CFRange {
  CFIndex location;
  CFIndex length;
};
struct CFAllocatorOpaque;
struct CFDataOpaque;
struct CFStringOpaque;
struct CFArrayOpaque;
struct CFErrorOpaque;
struct SecCertificateOpaque;
struct SecPolicyOpaque;
struct SecTrustOpaque;
using CFAllocatorRef = const CFAllocatorOpaque*;
using CFDataRef = const CFDataOpaque*;
using CFStringRef = const CFStringOpaque*;
using CFArrayRef = const CFArrayOpaque*;
using CFErrorRef = CFErrorOpaque*;
using SecCertificateRef = SecCertificateOpaque*;
using SecPolicyRef = SecPolicyOpaque*;
using SecTrustRef = SecTrustOpaque*;

constexpr CFAllocatorRef kDefaultAllocator = nullptr;
constexpr CFStringEncoding kUtf8 = 0x08000100;  // kCFStringEncodingUTF8
// The system's reason is shown in a message line; it quotes the server's names, so it is
// cut here, on a character boundary.
constexpr CFIndex kReasonLimit = 1024;

constexpr char kCoreFoundation[] = "/System/Library/Frameworks/CoreFoundation.framework/CoreFoundation";
constexpr char kSecurity[] = "/System/Library/Frameworks/Security.framework/Security";

// The functions, looked up once for the process. `missing` says what could not be loaded.
struct SecurityApi {
  std::string missing;

  void (*CFRelease)(CFTypeRef) = nullptr;
  CFDataRef (*CFDataCreate)(CFAllocatorRef, const uint8_t*, CFIndex) = nullptr;
  const uint8_t* (*CFDataGetBytePtr)(CFDataRef) = nullptr;
  CFIndex (*CFDataGetLength)(CFDataRef) = nullptr;
  CFArrayRef (*CFArrayCreate)(CFAllocatorRef, const void**, CFIndex, const void*) = nullptr;
  CFIndex (*CFArrayGetCount)(CFArrayRef) = nullptr;
  const void* (*CFArrayGetValueAtIndex)(CFArrayRef, CFIndex) = nullptr;
  const void* kCFTypeArrayCallBacks = nullptr;  // a data symbol: its address is what is passed
  CFStringRef (*CFStringCreateWithBytes)(CFAllocatorRef, const uint8_t*, CFIndex, CFStringEncoding,
                                         Boolean) = nullptr;
  CFIndex (*CFStringGetLength)(CFStringRef) = nullptr;
  CFIndex (*CFStringGetBytes)(CFStringRef, CFRange, CFStringEncoding, uint8_t, Boolean, uint8_t*, CFIndex,
                              CFIndex*) = nullptr;
  CFStringRef (*CFErrorCopyDescription)(CFErrorRef) = nullptr;

  SecCertificateRef (*SecCertificateCreateWithData)(CFAllocatorRef, CFDataRef) = nullptr;
  CFDataRef (*SecCertificateCopyData)(SecCertificateRef) = nullptr;
  SecPolicyRef (*SecPolicyCreateSSL)(Boolean, CFStringRef) = nullptr;
  OSStatus (*SecTrustCreateWithCertificates)(CFTypeRef, CFTypeRef, SecTrustRef*) = nullptr;
  bool (*SecTrustEvaluateWithError)(SecTrustRef, CFErrorRef*) = nullptr;
  // macOS 12 and later; before, the chain is read one certificate at a time.
  CFArrayRef (*SecTrustCopyCertificateChain)(SecTrustRef) = nullptr;
  CFIndex (*SecTrustGetCertificateCount)(SecTrustRef) = nullptr;
  SecCertificateRef (*SecTrustGetCertificateAtIndex)(SecTrustRef, CFIndex) = nullptr;
};

class Library {
 public:
  Library(const char* path, std::string& missing) : path_(path), missing_(missing) {
    handle_ = dlopen(path, RTLD_LAZY | RTLD_LOCAL);  // kept for the life of the process
    if (handle_ == nullptr && missing_.empty()) {
      const char* why = dlerror();
      missing_ = fmt::format("cannot load {}: {}", path, why ? why : "unknown reason");
    }
  }
  template <typename T>
  void Find(const char* name, T& slot, bool required = true) {
    if (handle_ == nullptr) return;
    void* symbol = dlsym(handle_, name);
    if constexpr (std::is_pointer_v<T> && std::is_function_v<std::remove_pointer_t<T>>) {
      slot = reinterpret_cast<T>(symbol);
    } else {
      slot = symbol;
    }
    if (symbol == nullptr && required && missing_.empty()) missing_ = fmt::format("{} has no {}", path_, name);
  }

 private:
  const char* path_;
  std::string& missing_;
  void* handle_ = nullptr;
};

SecurityApi Load() {
  SecurityApi api;
  Library cf(kCoreFoundation, api.missing);
  cf.Find("CFRelease", api.CFRelease);
  cf.Find("CFDataCreate", api.CFDataCreate);
  cf.Find("CFDataGetBytePtr", api.CFDataGetBytePtr);
  cf.Find("CFDataGetLength", api.CFDataGetLength);
  cf.Find("CFArrayCreate", api.CFArrayCreate);
  cf.Find("CFArrayGetCount", api.CFArrayGetCount);
  cf.Find("CFArrayGetValueAtIndex", api.CFArrayGetValueAtIndex);
  cf.Find("kCFTypeArrayCallBacks", api.kCFTypeArrayCallBacks);
  cf.Find("CFStringCreateWithBytes", api.CFStringCreateWithBytes);
  cf.Find("CFStringGetLength", api.CFStringGetLength);
  cf.Find("CFStringGetBytes", api.CFStringGetBytes);
  cf.Find("CFErrorCopyDescription", api.CFErrorCopyDescription);
  Library security(kSecurity, api.missing);
  security.Find("SecCertificateCreateWithData", api.SecCertificateCreateWithData);
  security.Find("SecCertificateCopyData", api.SecCertificateCopyData);
  security.Find("SecPolicyCreateSSL", api.SecPolicyCreateSSL);
  security.Find("SecTrustCreateWithCertificates", api.SecTrustCreateWithCertificates);
  security.Find("SecTrustEvaluateWithError", api.SecTrustEvaluateWithError);
  security.Find("SecTrustCopyCertificateChain", api.SecTrustCopyCertificateChain, false);
  security.Find("SecTrustGetCertificateCount", api.SecTrustGetCertificateCount);
  security.Find("SecTrustGetCertificateAtIndex", api.SecTrustGetCertificateAtIndex);
  return api;
}

const SecurityApi& Api() {
  static const auto* api = new SecurityApi(Load());
  return *api;
}

// An object of the Create or Copy rule, released when it goes.
template <typename T>
class Owned {
 public:
  Owned(const SecurityApi& api, T ref) : api_(&api), ref_(ref) {}
  Owned(Owned&& other) noexcept : api_(other.api_), ref_(std::exchange(other.ref_, nullptr)) {}
  Owned& operator=(Owned&&) = delete;
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() {
    if (ref_ != nullptr) api_->CFRelease(ref_);
  }
  T get() const { return ref_; }
  explicit operator bool() const { return ref_ != nullptr; }

 private:
  const SecurityApi* api_;
  T ref_;
};

// The system's words for a refusal, at most kReasonLimit bytes of them.
std::string Reason(const SecurityApi& api, CFErrorRef error) {
  if (error == nullptr) return "no reason given";
  Owned<CFStringRef> text(api, api.CFErrorCopyDescription(error));
  if (!text) return "no reason given";
  const CFIndex length = api.CFStringGetLength(text.get());
  std::string out(static_cast<size_t>(kReasonLimit), '\0');
  CFIndex used = 0;
  const CFIndex converted = api.CFStringGetBytes(text.get(), CFRange{0, length}, kUtf8, '?', false,
                                                 reinterpret_cast<uint8_t*>(out.data()), kReasonLimit, &used);
  out.resize(static_cast<size_t>(used));
  if (converted < length) out += "...";
  return out;
}

// The chain the evaluation built, leaf first; empty when a certificate of it cannot be read.
std::vector<CertificateDer> BuiltChain(const SecurityApi& api, SecTrustRef trust) {
  std::vector<CertificateDer> chain;
  auto add = [&](SecCertificateRef cert) {
    Owned<CFDataRef> data(api, cert ? api.SecCertificateCopyData(cert) : nullptr);
    if (!data) return false;
    const uint8_t* bytes = api.CFDataGetBytePtr(data.get());
    chain.emplace_back(bytes, bytes + api.CFDataGetLength(data.get()));
    return true;
  };
  if (api.SecTrustCopyCertificateChain != nullptr) {
    Owned<CFArrayRef> certs(api, api.SecTrustCopyCertificateChain(trust));
    const CFIndex count = certs ? api.CFArrayGetCount(certs.get()) : 0;
    for (CFIndex i = 0; i < count; ++i) {
      const void* cert = api.CFArrayGetValueAtIndex(certs.get(), i);
      if (!add(static_cast<SecCertificateRef>(const_cast<void*>(cert)))) return {};
    }
    return chain;
  }
  const CFIndex count = api.SecTrustGetCertificateCount(trust);
  for (CFIndex i = 0; i < count; ++i) {
    if (!add(api.SecTrustGetCertificateAtIndex(trust, i))) return {};  // Get rule: not owned
  }
  return chain;
}

PlatformVerdict Evaluate(const SecurityApi& api, const std::vector<CertificateDer>& presented,
                         const std::string& host) {
  std::vector<Owned<SecCertificateRef>> certs;
  std::vector<const void*> values;
  for (const CertificateDer& der : presented) {
    Owned<CFDataRef> data(api, api.CFDataCreate(kDefaultAllocator, der.data(), static_cast<CFIndex>(der.size())));
    if (!data) return {Outcome::kUnavailable, {}, "out of memory"};
    certs.emplace_back(api, api.SecCertificateCreateWithData(kDefaultAllocator, data.get()));
    if (!certs.back()) return {Outcome::kRefused, {}, "the server sent a certificate the system cannot read"};
    values.push_back(certs.back().get());
  }
  if (values.empty()) return {Outcome::kRefused, {}, "the server sent no certificate"};
  Owned<CFArrayRef> array(api, api.CFArrayCreate(kDefaultAllocator, values.data(),
                                                 static_cast<CFIndex>(values.size()), api.kCFTypeArrayCallBacks));
  Owned<CFStringRef> name(
      api, api.CFStringCreateWithBytes(kDefaultAllocator, reinterpret_cast<const uint8_t*>(host.data()),
                                       static_cast<CFIndex>(host.size()), kUtf8, false));
  if (!array || !name) return {Outcome::kUnavailable, {}, "out of memory"};
  // A server's certificate, valid for this name (or IP address) on the evaluation's date.
  Owned<SecPolicyRef> policy(api, api.SecPolicyCreateSSL(true, name.get()));
  if (!policy) return {Outcome::kUnavailable, {}, "SecPolicyCreateSSL made no policy"};
  SecTrustRef made = nullptr;
  const OSStatus status = api.SecTrustCreateWithCertificates(array.get(), policy.get(), &made);
  Owned<SecTrustRef> trust(api, made);
  if (status != 0 || !trust) {
    return {
        Outcome::kUnavailable, {}, fmt::format("SecTrustCreateWithCertificates failed with status {}", status)};
  }
  CFErrorRef failed = nullptr;
  const bool trusted = api.SecTrustEvaluateWithError(trust.get(), &failed);
  Owned<CFErrorRef> error(api, failed);
  if (!trusted) return {Outcome::kRefused, {}, Reason(api, error.get())};
  return {Outcome::kTrusted, BuiltChain(api, trust.get()), ""};
}

class SecurityFrameworkVerifier : public PlatformVerifier {
 public:
  PlatformVerdict Verify(const std::vector<CertificateDer>& presented, const std::string& host) const override {
    const SecurityApi& api = Api();
    if (!api.missing.empty()) return {Outcome::kUnavailable, {}, api.missing};
    return Evaluate(api, presented, host);
  }
};

}  // namespace

std::shared_ptr<const PlatformVerifier> SystemPlatformVerifier() {
  static const auto* verifier =
      new std::shared_ptr<const PlatformVerifier>(std::make_shared<SecurityFrameworkVerifier>());
  return *verifier;
}

}  // namespace vantlib::certpinning
