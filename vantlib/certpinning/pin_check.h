#pragma once

#include <cstdint>
#include <vector>

#include "vantlib/base/error.h"
#include "vantlib/certpinning/tracer.h"

// OpenSSL's STACK_OF(X509), declared here so that users of the pins need no OpenSSL header.
struct stack_st_X509;

namespace vantlib::certpinning {

using Fingerprint = std::vector<uint8_t>;

// "cert does not match pinned fingerprint": no certificate of the verified chain matched a pin.
const Error& ErrBadCert();

// The built-in pins: the one SHA-256 digest of the build setting `pinned_fingerprint`.
const std::vector<Fingerprint>& DefaultFingerprints();

// The pin check over a verified chain (leaf first, up to the trust anchor): the first
// certificate whose digest equals a pin accepts the connection; otherwise the tracer's
// TraceNotFound result, built on ErrBadCert with one issuer and subject per comparison.
Error CheckPins(const stack_st_X509* chain, const std::vector<Fingerprint>& fingerprints,
                CertificatePinningTracer& tracer);

}  // namespace vantlib::certpinning
