#pragma once

#include <string_view>
#include <vector>

#include "vantlib/base/error.h"
#include "vantlib/bugsnag/types.h"

namespace vantlib::bugsnag {

// Reports a handled error as a warning: classified by its text, logged, throttled per
// category and component, and sent synchronously. Never fails towards the caller.
void Warn(const Category& category, const Component& component, const Error& err,
          const std::vector<Option>& opts = {});

// The category whose substrings occur in the text of `err`, else `fallback` (also when
// there is no error).
Category Classify(const Category& fallback, const Error& err);
Category Classify(const Category& fallback, std::string_view text);

}  // namespace vantlib::bugsnag
