#include "vantlib/certpinning/platform_verifier.h"

namespace vantlib::certpinning {

// The distribution's trust store is the file and folder OpenSSL reads: there is no second
// opinion to ask, and OpenSSL's answer stands.
std::shared_ptr<const PlatformVerifier> SystemPlatformVerifier() { return nullptr; }

}  // namespace vantlib::certpinning
