#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "vantlib/certpinning/pin_check.h"
#include "vantlib/certpinning/tls_config.h"
#include "vantlib/certpinning/tracer.h"

namespace vantlib::certpinning {

struct DialerOptions {
  std::shared_ptr<const TLSClientConfig> tls_config;     // absent: DefaultTLSConfig()
  std::optional<std::vector<Fingerprint>> fingerprints;  // absent: DefaultFingerprints(); empty stays empty
  std::shared_ptr<CertificatePinningTracer> tracer;      // absent: DummyTracer()
};

}  // namespace vantlib::certpinning
