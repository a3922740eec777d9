#include "vantlib/certpinning/platform_verifier.h"

namespace vantlib::certpinning {

// OpenSSL's answer stands here until the Security framework is asked.
std::shared_ptr<const PlatformVerifier> SystemPlatformVerifier() { return nullptr; }

}  // namespace vantlib::certpinning
