#pragma once

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vantlib/base/error.h"
#include "vantlib/certpinning/pin_check.h"
#include "vantlib/certpinning/tracer.h"

namespace vantlib::certpinning {

// TLS client configuration shared by the connections that use it.
struct TLSClientConfig {
  int min_version = TLS1_2_VERSION;  // TLS 1.2 (0x0303); the highest is TLS 1.3
  std::string ca_file;               // PEM trust anchors; empty: the system's trust store
};

// TLS 1.2 and up, trusting the build's `ca_bundle` when it names one, else the system store.
const std::shared_ptr<const TLSClientConfig>& DefaultTLSConfig();

struct DialerOptions {
  std::shared_ptr<const TLSClientConfig> tls_config;     // absent: DefaultTLSConfig()
  std::optional<std::vector<Fingerprint>> fingerprints;  // absent: DefaultFingerprints(); empty stays empty
  std::shared_ptr<CertificatePinningTracer> tracer;      // absent: DummyTracer()
};

// The pinning dial in libcurl terms: the settings that make every new TLS connection of a
// transfer verify chain and host name first, then run the pin check on the chain that
// verification built (in libcurl's SSL-context hook). Immutable; shared by transfers.
class Dialer {
 public:
  // One transfer's view of the dialer: the host its connections must be valid for, and the
  // pin-check failure of its last connection (libcurl's own error text is generic).
  struct Session {
    const Dialer* dialer = nullptr;
    std::string host;  // as in the URL, IPv6 without brackets
    Error failure;
  };

  explicit Dialer(DialerOptions options);

  // Applies the dialer to a transfer's easy handle: TLS settings, the verify hook bound to
  // `session` (which must outlive the transfer), no proxy, HTTP/1.1 without ALPN and no TLS
  // session reuse. The time limits are the client's (PinningClientLimits).
  void Apply(CURL* easy, Session& session) const;

  const DialerOptions& options() const { return options_; }

 private:
  DialerOptions options_;  // defaults filled in
};

// Fills in the defaults of absent options and keeps its own copy of them.
std::shared_ptr<const Dialer> NewDialerWithOptions(DialerOptions opts);

// TLS settings every client shares: minimum version and trust anchors.
void ApplyTLSConfig(CURL* easy, const TLSClientConfig& config);

}  // namespace vantlib::certpinning
