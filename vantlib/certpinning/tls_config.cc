/*
 * Builds the default TLS settings on first use and shares that one object afterwards.
 */
#include "vantlib/certpinning/tls_config.h"

#include <openssl/ssl.h>

#include "vantlib/base/product.h"

namespace vantlib::certpinning {

// The header repeats these numbers without including OpenSSL; a mismatch stops the build.
static_assert(kTls12Version == TLS1_2_VERSION && kTls13Version == TLS1_3_VERSION);

const std::shared_ptr<const TLSClientConfig>& DefaultTLSConfig() {
  static const auto* config = new std::shared_ptr<const TLSClientConfig>(std::make_shared<TLSClientConfig>(
      TLSClientConfig{kTls12Version, CurrentProductSettings().ca_bundle, SystemPlatformVerifier(), ""}));
  return *config;
}

}  // namespace vantlib::certpinning
