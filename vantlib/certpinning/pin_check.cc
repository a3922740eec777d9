/*
 * Compares the public keys of a verified chain with pinned SHA-256 digests. `CheckPins` hashes
 * each certificate's key, reports each comparison to the tracer and stops at the first match;
 * without one, the tracer shapes the error from `ErrBadCert`.
 */
#include "vantlib/certpinning/pin_check.h"

#include <openssl/sha.h>
#include <openssl/x509.h>

#include <algorithm>
#include <string>

#include "vantlib/base/product.h"

namespace vantlib::certpinning {
namespace {

// Hex digits to bytes; an odd length or a non-hex digit gives an empty pin, which never matches.
Fingerprint FromHex(std::string_view hex) {
  // -1 marks a character that is not a hex digit.
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  Fingerprint out;
  if (hex.size() % 2) return out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    int high = digit(hex[i]), low = digit(hex[i + 1]);
    if (high < 0 || low < 0) return {};
    // For "3f": 3 * 16 + 15 = 63.
    out.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return out;
}

}  // namespace

const Error& ErrBadCert() {
  static const Error error = Error::Sentinel("cert does not match pinned fingerprint");
  return error;
}

const std::vector<Fingerprint>& DefaultFingerprints() {
  // Never deleted, so the returned reference stays valid while other statics are destroyed at
  // exit.
  static const auto* fingerprints =
      new std::vector<Fingerprint>{FromHex(CurrentProductSettings().pinned_fingerprint)};
  return *fingerprints;
}

namespace {

// SHA-256 over the certificate's DER SubjectPublicKeyInfo.
Fingerprint PublicKeyDigest(X509* cert) {
  std::vector<uint8_t> info = PublicKeyInfo(cert);
  // The digest has 32 bytes whatever the key's size, so a pin of another length cannot equal it.
  Fingerprint digest(SHA256_DIGEST_LENGTH);
  SHA256(info.data(), info.size(), digest.data());
  return digest;
}

}  // namespace

Error CheckPins(const STACK_OF(X509) * chain, const std::vector<Fingerprint>& fingerprints,
                CertificatePinningTracer& tracer) {
  std::vector<std::string> last_issuers, last_subjects;
  // A null chain counts as empty: no comparison is made and the result is the not-found error.
  const int count = chain ? sk_X509_num(chain) : 0;
  for (int i = 0; i < count; ++i) {
    X509* cert = sk_X509_value(chain, i);
    const Fingerprint digest = PublicKeyDigest(cert);
    const std::string issuer = IssuerName(cert), subject = SubjectName(cert);
    std::vector<std::string> issuers, subjects;
    for (const Fingerprint& pin : fingerprints) {
      // Added once per pin, not per certificate: three certificates against two pins give six
      // issuers, each name twice in a row. With no pins both lists stay empty.
      issuers.push_back(issuer);
      subjects.push_back(subject);
      tracer.TraceCertificate(cert, digest, pin);
      if (digest == pin) {
        tracer.TraceMatch(cert);
        return Error();
      }
    }
    last_issuers.insert(last_issuers.end(), issuers.begin(), issuers.end());
    last_subjects.insert(last_subjects.end(), subjects.begin(), subjects.end());
  }
  return tracer.TraceNotFound(ErrBadCert(), last_issuers, last_subjects);
}

}  // namespace vantlib::certpinning
