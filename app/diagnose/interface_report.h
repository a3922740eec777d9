#pragma once

#include "app/console/printer.h"
#include "vantlib/base/context.h"
#include "vantlib/base/error.h"

namespace corvanta::diagnose {

// Lists the host's network interfaces with flags, MTU, addresses and hardware addresses on
// `out`.
vantlib::Error NetworkConfigurationConsole(const vantlib::Context& ctx, const console::Printer& out);

}  // namespace corvanta::diagnose
