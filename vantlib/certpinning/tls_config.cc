#include "vantlib/certpinning/tls_config.h"

#include "vantlib/base/product.h"

namespace vantlib::certpinning {

const std::shared_ptr<const TLSClientConfig>& DefaultTLSConfig() {
  static const auto* config = new std::shared_ptr<const TLSClientConfig>(std::make_shared<TLSClientConfig>(
      TLSClientConfig{TLS1_2_VERSION, CurrentProductSettings().ca_bundle, SystemPlatformVerifier()}));
  return *config;
}

}  // namespace vantlib::certpinning
