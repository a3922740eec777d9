#pragma once

#include <string_view>

namespace corvanta::diagnose {

// The standard reason phrase of an HTTP status code; empty for a code without one.
std::string_view StatusText(int code);

}  // namespace corvanta::diagnose
