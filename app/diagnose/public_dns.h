#pragma once

#include "vantlib/base/context.h"

namespace corvanta::diagnose {

// Resolves the DNS probe name through the public resolver (hosts file first). True when
// the lookup succeeded.
bool CheckPublicDNS(const vantlib::Context& ctx);

}  // namespace corvanta::diagnose
