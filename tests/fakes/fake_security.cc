// A fake Security framework: trust evaluation answers what the test scripted, over the objects
// of the fake CoreFoundation, and every call that makes a trust object is recorded.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "tests/fakes/fake_objects.h"

namespace corvanta::fakes {
namespace {

// `der` is the certificate's whole content: SecCertificateCopyData hands back the same bytes, and
// nothing here parses them beyond the first-byte check in SecCertificateCreateWithData.
struct FakeCertificate : FakeObject {
  FakeCertificate() : FakeObject(FakeType::kCertificate) {}
  std::vector<uint8_t> der;
};

struct FakePolicy : FakeObject {
  FakePolicy() : FakeObject(FakeType::kPolicy) {}
  bool server = false;
  std::string host;
};

// Holds references to what it was made with, as the real one does.
struct FakeTrust : FakeObject {
  FakeTrust() : FakeObject(FakeType::kTrust) {}
  ~FakeTrust() override {
    // Ends the two references that SecTrustCreateWithCertificates took with Retain; because of
    // them the caller may release its own right after making the trust.
    Release(certificates, "SecTrust (its certificates)");
    Release(policies, "SecTrust (its policies)");
  }
  const void* certificates = nullptr;
  const void* policies = nullptr;
};

struct State {
  std::mutex mutex;
  SecurityScript script;
  std::vector<SecurityQuestion> questions;
};

State& Shared() {
  // Allocated once and not deleted, so a call during process exit still finds a live mutex and
  // script.
  static auto* state = new State;
  return *state;
}

// Hands out a copy, so callers read one consistent script without holding the mutex, even if
// FakeSecurityScript replaces it meanwhile.
SecurityScript Script() {
  std::lock_guard lock(Shared().mutex);
  return Shared().script;
}

const void* NewCertificate(const std::vector<uint8_t>& der) {
  auto* certificate = new FakeCertificate;
  certificate->der = der;
  return Adopt(certificate);
}

// A certificate, or an array of them: what SecTrustCreateWithCertificates accepts.
std::vector<std::vector<uint8_t>> Certificates(const void* ref) {
  std::vector<std::vector<uint8_t>> out;
  const char* caller = "SecTrustCreateWithCertificates";
  // The type decides how to read the object, so it is looked up first; what is neither an array
  // nor a certificate is stopped by Expect in the else branch.
  FakeObject* object = Alive(ref, caller);
  if (object->type == FakeType::kArray) {
    for (const void* value : static_cast<FakeArray*>(object)->values) {
      out.push_back(static_cast<FakeCertificate*>(Expect(value, FakeType::kCertificate, caller))->der);
    }
  } else {
    out.push_back(static_cast<FakeCertificate*>(Expect(ref, FakeType::kCertificate, caller))->der);
  }
  return out;
}

const FakePolicy& Policy(const void* ref) {
  const char* caller = "SecTrustCreateWithCertificates";
  if (Alive(ref, caller)->type == FakeType::kArray) {
    const auto* array = static_cast<FakeArray*>(Expect(ref, FakeType::kArray, caller));
    // An array of one is unwrapped and its element checked like a policy passed directly; an array
    // of none or of two ends the process.
    if (array->values.size() != 1) Violation("SecTrustCreateWithCertificates: the fake takes one policy");
    ref = array->values[0];
  }
  return *static_cast<FakePolicy*>(Expect(ref, FakeType::kPolicy, caller));
}

}  // namespace
}  // namespace corvanta::fakes

using namespace corvanta::fakes;  // NOLINT: the exported functions below are the framework's names

extern "C" {

// Data that does not start as DER does (a SEQUENCE) is no certificate.
const void* SecCertificateCreateWithData(const void*, const void* data) {
  const auto& bytes = static_cast<FakeData*>(Expect(data, FakeType::kData, "SecCertificateCreateWithData"))->bytes;
  // The empty test must come before bytes[0]. Bytes 30 82 pass, while PEM text, which starts with
  // '-' (2D), answers NULL.
  if (bytes.empty() || bytes[0] != 0x30 || Fails("SecCertificateCreateWithData")) return nullptr;
  return NewCertificate(bytes);
}

const void* SecCertificateCopyData(const void* certificate) {
  return NewData(
      static_cast<FakeCertificate*>(Expect(certificate, FakeType::kCertificate, "SecCertificateCopyData"))->der);
}

const void* SecPolicyCreateSSL(unsigned char server, const void* host) {
  if (Fails("SecPolicyCreateSSL")) return nullptr;
  auto* policy = new FakePolicy;
  policy->server = server != 0;
  // Without a host the policy keeps an empty string, which is what the recorded question then
  // shows.
  if (host != nullptr) {
    policy->host = Utf8Of(*static_cast<FakeString*>(Expect(host, FakeType::kString, "SecPolicyCreateSSL")));
  }
  return Adopt(policy);
}

int32_t SecTrustCreateWithCertificates(const void* certificates, const void* policies, const void** trust) {
  if (certificates == nullptr || policies == nullptr || trust == nullptr) {
    Violation("SecTrustCreateWithCertificates was given NULL");
  }
  // Arguments are checked and copied before the lock is taken; the question owns its bytes and
  // host, so it stays readable after the objects are released.
  const FakePolicy& policy = Policy(policies);
  SecurityQuestion question{Certificates(certificates), policy.host, policy.server};
  const SecurityScript script = Script();
  {
    std::lock_guard lock(Shared().mutex);
    Shared().questions.push_back(std::move(question));
  }
  // The call is already recorded here, so a scripted failure still shows in FakeSecurityQuestions.
  // Leaving before Retain means a failed call holds no references.
  if (script.create_status != 0) {
    *trust = nullptr;
    return script.create_status;
  }
  Retain(certificates, "SecTrustCreateWithCertificates");
  Retain(policies, "SecTrustCreateWithCertificates");
  auto* made = new FakeTrust;
  made->certificates = certificates;
  made->policies = policies;
  *trust = Adopt(made);
  return 0;
}

bool SecTrustEvaluateWithError(const void* trust, const void** error) {
  Expect(trust, FakeType::kTrust, "SecTrustEvaluateWithError");
  const SecurityScript script = Script();
  // Cleared first, so that a trusted answer or a refusal scripted without an error does not leave
  // the caller's old pointer in place.
  if (error != nullptr) *error = nullptr;
  if (script.trusted) return true;
  if (error != nullptr && !script.refusal_without_error) *error = NewError(script.refusal);
  return false;
}

const void* SecTrustCopyCertificateChain(const void* trust) {
  Expect(trust, FakeType::kTrust, "SecTrustCopyCertificateChain");
  const SecurityScript script = Script();
  // The answer comes from the script, not from the certificates the trust was made with. An empty
  // `chain` is not `no_chain`: it goes on to NewArray with no elements.
  if (script.no_chain) return nullptr;
  std::vector<const void*> certificates;
  for (const auto& der : script.chain) certificates.push_back(NewCertificate(der));
  const void* chain = NewArray(certificates);
  // Each certificate starts with one reference and the array adds a second; dropping the first
  // leaves the array as sole owner, so the chain's last release frees them too.
  for (const void* certificate : certificates) Release(certificate, "SecTrustCopyCertificateChain");
  return chain;
}

void FakeSecurityScript(const SecurityScript* script) {
  std::lock_guard lock(Shared().mutex);
  Shared().script = *script;
  // A new script starts a new record, so a test must read its questions before it scripts again.
  Shared().questions.clear();
}

void FakeSecurityQuestions(std::vector<SecurityQuestion>* out) {
  std::lock_guard lock(Shared().mutex);
  *out = Shared().questions;
}

}  // extern "C"
