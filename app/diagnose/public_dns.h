#pragma once

#include <string>

#include "app/console/printer.h"
#include "vantlib/base/context.h"

namespace corvanta::diagnose {

// Resolves `name` through the public resolver at `resolver` ("IPv4[:port]"; hosts file
// first), the wait shown in the status line of `out`. True when the lookup succeeded.
bool CheckPublicDNS(const vantlib::Context& ctx, const console::Printer& out, const std::string& resolver,
                    const std::string& name);

}  // namespace corvanta::diagnose
