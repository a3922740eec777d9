#pragma once

#include <curl/curl.h>

#include <memory>

#include "vantlib/certpinning/dialer_options.h"
#include "vantlib/certpinning/trust_decision.h"

namespace vantlib::certpinning {

// The pinning dial in libcurl terms: the settings that make every new TLS connection of a
// transfer take the trust decision and then run the pin check on the chain it verified (in
// libcurl's SSL-context hook). Immutable; shared by transfers.
class Dialer {
 public:
  explicit Dialer(DialerOptions options);

  // Applies the dialer to a transfer's easy handle: TLS settings, the trust decision with the
  // pin check bound to `session` (which must outlive the transfer), no proxy, HTTP/1.1
  // without ALPN and no TLS session reuse. The time limits are the client's
  // (PinningClientLimits). The error is libcurl's refusal of one of these settings: the
  // transfer must not run without them.
  Error Apply(CURL* easy, TLSSession& session) const;

  const DialerOptions& options() const { return options_; }

 private:
  DialerOptions options_;  // defaults filled in
};

// Fills in the defaults of absent options and keeps its own copy of them.
std::shared_ptr<const Dialer> NewDialerWithOptions(DialerOptions opts);

}  // namespace vantlib::certpinning
