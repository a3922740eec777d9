#pragma once

#include "vantlib/base/context.h"
#include "vantlib/base/error.h"

namespace corvanta::diagnose {

// Lists the host's network interfaces with flags, MTU, addresses and hardware addresses.
vantlib::Error NetworkConfigurationConsole(const vantlib::Context& ctx);

}  // namespace corvanta::diagnose
