#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "vantlib/base/error.h"

// OpenSSL's certificate (X509), declared here so that users of the tracer need no OpenSSL
// header.
struct x509_st;

namespace vantlib::certpinning {

// Observer of the pin check. Certificates are only borrowed for the duration of a call.
class CertificatePinningTracer {
 public:
  virtual ~CertificatePinningTracer() = default;
  // The certificate under test, the SHA-256 digest of its SubjectPublicKeyInfo and the pin it
  // is about to be compared with.
  virtual void TraceCertificate(x509_st* peercert, std::span<const uint8_t> hash,
                                std::span<const uint8_t> fingerprint) = 0;
  // The certificate whose key matched a pin.
  virtual void TraceMatch(x509_st* peercert) = 0;
  // Called once when nothing matched, with ErrBadCert and the names of every comparison.
  // The error returned is the one the connection fails with.
  virtual Error TraceNotFound(const Error& err, const std::vector<std::string>& last_issuers,
                              const std::vector<std::string>& last_subjects) = 0;
};

// Logs each comparison at trace level and adds the examined names to the error. Stateless.
const std::shared_ptr<CertificatePinningTracer>& DefaultTracer();
// Does nothing; TraceNotFound returns the error unchanged. Stateless.
const std::shared_ptr<CertificatePinningTracer>& DummyTracer();

// RFC 4514 text of a certificate's names: most specific attribute first, joined by ",",
// several values of one attribute joined by "+".
std::string SubjectName(x509_st* cert);
std::string IssuerName(x509_st* cert);
// The certificate's DER-encoded SubjectPublicKeyInfo.
std::vector<uint8_t> PublicKeyInfo(x509_st* cert);

}  // namespace vantlib::certpinning
