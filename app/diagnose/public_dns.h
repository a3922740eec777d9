#pragma once

#include <string>

#include "vantlib/base/context.h"

namespace corvanta::diagnose {

// Resolves `name` through the public resolver at `resolver` ("IPv4[:port]"; hosts file
// first). True when the lookup succeeded.
bool CheckPublicDNS(const vantlib::Context& ctx, const std::string& resolver, const std::string& name);

}  // namespace corvanta::diagnose
