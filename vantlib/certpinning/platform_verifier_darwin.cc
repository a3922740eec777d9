/*
 * Creates the Security framework's verifier on the first call and shares that one instance, never
 * deleted, with later callers.
 */
#include "vantlib/certpinning/platform_verifier.h"
#include "vantlib/certpinning/security_verifier.h"

namespace vantlib::certpinning {

std::shared_ptr<const PlatformVerifier> SystemPlatformVerifier() {
  static const auto* verifier =
      new std::shared_ptr<const PlatformVerifier>(NewSecurityFrameworkVerifier(frameworks::SystemFrameworks()));
  return *verifier;
}

}  // namespace vantlib::certpinning
