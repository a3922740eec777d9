#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vantlib::certpinning {

// One certificate, DER-encoded.
using CertificateDer = std::vector<uint8_t>;

// The operating system's own answer on a TLS peer's certificates.
struct PlatformVerdict {
  enum class Outcome {
    kTrusted,      // `chain` is the chain the system verified
    kRefused,      // the system distrusts the chain; `reason` says why
    kFailed,       // the system was asked and gave no verdict; `reason` says why
    kUnavailable,  // the system's verifier cannot be loaded; `reason` says why
  };
  Outcome outcome = Outcome::kRefused;
  std::vector<CertificateDer> chain;  // kTrusted: leaf first, up to the trust anchor
  std::string reason;                 // the system's words; they may quote the server's names
};

// The operating system's trust decision, where the system keeps one that OpenSSL's anchors do
// not hold (the keychains of a Mac, with the anchors and trust settings an administrator or a
// management profile put there, and the system's own distrust). Safe to call from several
// threads.
class PlatformVerifier {
 public:
  virtual ~PlatformVerifier() = default;
  // `presented`: the certificates the server sent, in its order (leaf first); `host`: the
  // name or IP address (without brackets) the connection must be valid for.
  virtual PlatformVerdict Verify(const std::vector<CertificateDer>& presented, const std::string& host) const = 0;
};

// This platform's verifier, or none where OpenSSL's trust store is the system's own (Linux).
// Where there is one, it decides every chain unless the build names its own anchors.
std::shared_ptr<const PlatformVerifier> SystemPlatformVerifier();

}  // namespace vantlib::certpinning
