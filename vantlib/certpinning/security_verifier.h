#pragma once

#include <memory>

#include "vantlib/certpinning/platform_verifier.h"
#include "vantlib/frameworks/framework.h"

namespace vantlib::certpinning {

// The Security framework's trust evaluation, the decision every program on the Mac takes: it
// knows the keychains' anchors and trust settings (an administrator's, a management profile's,
// "Never Trust"), and Apple's own distrust, none of which OpenSSL's PEM file holds. The
// frameworks are opened from `paths` when a chain first needs them. On macOS,
// SystemPlatformVerifier() is this one with the system's frameworks.
std::shared_ptr<const PlatformVerifier> NewSecurityFrameworkVerifier(frameworks::FrameworkPaths paths);

}  // namespace vantlib::certpinning
