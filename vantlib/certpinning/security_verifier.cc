/*
 * Asks macOS's Security framework whether a server's certificates are valid for a host. The first
 * `Verify` loads the libraries and binds their functions at run time; the outcome, good or bad, is
 * kept for later calls. `Evaluate` then turns the presented certificates and the host into
 * framework objects, runs the trust evaluation and copies the built chain out as plain bytes.
 * `CFOwned` holders release the framework objects on every return path.
 */
#include "vantlib/certpinning/security_verifier.h"

#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "vantlib/base/text_forms.h"
#include "vantlib/frameworks/core_foundation.h"
#include "vantlib/log/logger.h"

// The few Security types and functions used, declared here from their documented C
// interfaces; Core Foundation's are in frameworks/core_foundation.h.
namespace vantlib::certpinning {
namespace {

using frameworks::CFArrayRef;
using frameworks::CFDataRef;
using frameworks::CFErrorRef;
using frameworks::CFIndex;
using frameworks::CFOwned;
using frameworks::CFStringRef;
using frameworks::CFTypeRef;
using frameworks::CoreFoundation;
using frameworks::kCFAllocatorDefault;
using Outcome = PlatformVerdict::Outcome;

using OSStatus = int32_t;
// Declared but never defined: distinct types keep the compiler from accepting a policy where a
// certificate or trust object is expected.
struct SecCertificateOpaque;
struct SecPolicyOpaque;
struct SecTrustOpaque;
using SecCertificateRef = SecCertificateOpaque*;
using SecPolicyRef = SecPolicyOpaque*;
using SecTrustRef = SecTrustOpaque*;

// The system's reason is shown in a message line; it quotes the server's names, so it is
// cut here, on a character boundary.
constexpr size_t kReasonLimit = 1024;

// The functions live in the library that `security` opened, so its holder is kept beside the
// pointers to them.
struct SecurityApi {
  std::shared_ptr<const CoreFoundation> cf;
  frameworks::Framework security;

  SecCertificateRef (*SecCertificateCreateWithData)(frameworks::CFAllocatorRef, CFDataRef) = nullptr;
  CFDataRef (*SecCertificateCopyData)(SecCertificateRef) = nullptr;
  SecPolicyRef (*SecPolicyCreateSSL)(frameworks::Boolean, CFStringRef) = nullptr;
  OSStatus (*SecTrustCreateWithCertificates)(CFTypeRef, CFTypeRef, SecTrustRef*) = nullptr;
  bool (*SecTrustEvaluateWithError)(SecTrustRef, CFErrorRef*) = nullptr;
  CFArrayRef (*SecTrustCopyCertificateChain)(SecTrustRef) = nullptr;  // macOS 12 and later
};

// Opens Core Foundation first, then Security, and returns the first error met. A partly bound
// table is never handed out.
Expected<std::unique_ptr<SecurityApi>> Load(const frameworks::FrameworkPaths& paths) {
  auto api = std::make_unique<SecurityApi>();
  Expected<std::shared_ptr<const CoreFoundation>> cf = CoreFoundation::Load(paths.core_foundation);
  if (cf.err) return cf.err;
  api->cf = std::move(cf.value);
  Expected<frameworks::Framework> security = frameworks::Framework::Open(paths.security);
  if (security.err) return security.err;
  api->security = std::move(security.value);
  frameworks::Framework& f = api->security;
  f.Bind("SecCertificateCreateWithData", api->SecCertificateCreateWithData);
  f.Bind("SecCertificateCopyData", api->SecCertificateCopyData);
  f.Bind("SecPolicyCreateSSL", api->SecPolicyCreateSSL);
  f.Bind("SecTrustCreateWithCertificates", api->SecTrustCreateWithCertificates);
  f.Bind("SecTrustEvaluateWithError", api->SecTrustEvaluateWithError);
  f.Bind("SecTrustCopyCertificateChain", api->SecTrustCopyCertificateChain);
  // The bindings above are not checked one by one; a single missing function is enough to fail the
  // whole load here.
  if (Error err = f.Unbound()) return err;
  return api;
}

// The chain the evaluation built, leaf first; empty when it cannot be read.
std::vector<CertificateDer> BuiltChain(const SecurityApi& api, SecTrustRef trust) {
  const CoreFoundation& cf = *api.cf;
  // Copy rule: the caller owns the returned array, so it is held here and released on return.
  CFOwned<CFArrayRef> certs(cf, api.SecTrustCopyCertificateChain(trust));
  if (!certs) return {};
  std::vector<CertificateDer> chain;
  const CFIndex count = cf.CFArrayGetCount(certs.get());
  for (CFIndex i = 0; i < count; ++i) {
    // Get rule: the array keeps its elements.
    auto* cert = static_cast<SecCertificateRef>(const_cast<void*>(cf.CFArrayGetValueAtIndex(certs.get(), i)));
    CFOwned<CFDataRef> data(cf, cert != nullptr ? api.SecCertificateCopyData(cert) : nullptr);
    // One unreadable element empties the whole result, so a caller never takes a chain with a gap
    // for a complete one.
    if (!data) return {};
    const uint8_t* bytes = cf.CFDataGetBytePtr(data.get());
    chain.emplace_back(bytes, bytes + cf.CFDataGetLength(data.get()));
  }
  return chain;
}

// A verdict without one from the system: the chain stays refused.
PlatformVerdict Failed(std::string why) { return {Outcome::kFailed, {}, std::move(why)}; }

// Separates a verdict about the server from a failure to reach one: an unreadable or absent
// certificate is `kRefused`, while an object that cannot be created is `kFailed`.
PlatformVerdict Evaluate(const SecurityApi& api, const std::vector<CertificateDer>& presented,
                         const std::string& host) {
  const CoreFoundation& cf = *api.cf;
  std::vector<CFOwned<SecCertificateRef>> certs;
  // Bare references for `CFArrayCreate`. `certs` owns the objects behind them and must live at
  // least until the array has retained its own.
  std::vector<const void*> values;
  for (const CertificateDer& der : presented) {
    CFOwned<CFDataRef> data(cf,
                            cf.CFDataCreate(kCFAllocatorDefault, der.data(), static_cast<CFIndex>(der.size())));
    if (!data) return Failed("out of memory");
    certs.emplace_back(cf, api.SecCertificateCreateWithData(kCFAllocatorDefault, data.get()));
    if (!certs.back()) return {Outcome::kRefused, {}, "the server sent a certificate the system cannot read"};
    values.push_back(certs.back().get());
  }
  if (values.empty()) return {Outcome::kRefused, {}, "the server sent no certificate"};
  CFOwned<CFArrayRef> array(cf, cf.CFArrayCreate(kCFAllocatorDefault, values.data(),
                                                 static_cast<CFIndex>(values.size()), cf.kCFTypeArrayCallBacks));
  if (!array) return Failed("out of memory");
  // `MakeString` gives null both for text that is not UTF-8 and for lack of memory; the check
  // below tells the two apart for the message.
  CFOwned<CFStringRef> name = frameworks::MakeString(cf, host);
  if (!name) {
    return Failed(text::IsUtf8(host) ? "out of memory"
                                     : fmt::format("the host name {} is not UTF-8", text::Quote(host)));
  }
  // A server's certificate, valid for this name (or IP address) on the evaluation's date.
  CFOwned<SecPolicyRef> policy(cf, api.SecPolicyCreateSSL(true, name.get()));
  if (!policy) return Failed("SecPolicyCreateSSL made no policy");
  SecTrustRef made = nullptr;
  const OSStatus status = api.SecTrustCreateWithCertificates(array.get(), policy.get(), &made);
  // Wrapped before the status is looked at, so that an object made in spite of an error status is
  // released too.
  CFOwned<SecTrustRef> trust(cf, made);
  if (status != 0 || !trust)
    return Failed(fmt::format("SecTrustCreateWithCertificates failed with status {}", status));
  CFErrorRef failed = nullptr;
  const bool trusted = api.SecTrustEvaluateWithError(trust.get(), &failed);
  // The caller owns the error object, so it is taken over before the branch. It may be null even
  // on a refusal, in which case the text is "no reason given".
  CFOwned<CFErrorRef> error(cf, failed);
  if (!trusted) return {Outcome::kRefused, {}, frameworks::ErrorText(cf, error.get(), kReasonLimit)};
  // The system's yes stands even if the chain cannot be read; the verdict is then `kTrusted` with
  // an empty chain.
  return {Outcome::kTrusted, BuiltChain(api, trust.get()), ""};
}

// Loads lazily: constructing one opens no library, and a load failure shows up as the verdict of
// each `Verify` call.
class SecurityFrameworkVerifier : public PlatformVerifier {
 public:
  explicit SecurityFrameworkVerifier(frameworks::FrameworkPaths paths) : paths_(std::move(paths)) {}

  PlatformVerdict Verify(const std::vector<CertificateDer>& presented, const std::string& host) const override {
    // Threads that arrive during the first load wait for it to finish. A failed load also counts
    // as done, so it is logged once and not repeated.
    std::call_once(loaded_, [this] {
      api_ = Load(paths_);
      if (api_.err) {
        log::Debugf("the system trust store cannot be asked, OpenSSL's trust anchors decide: {}",
                    api_.err.message());
      }
    });
    if (api_.err) return {Outcome::kUnavailable, {}, api_.err.message()};
    return Evaluate(*api_.value, presented, host);
  }

 private:
  frameworks::FrameworkPaths paths_;
  mutable std::once_flag loaded_;
  // Mutable because the const `Verify` fills it in. It is written only inside `call_once` and read
  // only after it, so the reads need no lock.
  mutable Expected<std::unique_ptr<SecurityApi>> api_;
};

}  // namespace

std::shared_ptr<const PlatformVerifier> NewSecurityFrameworkVerifier(frameworks::FrameworkPaths paths) {
  return std::make_shared<SecurityFrameworkVerifier>(std::move(paths));
}

}  // namespace vantlib::certpinning
