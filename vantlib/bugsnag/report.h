#pragma once

#include <string_view>
#include <vector>

#include "vantlib/base/error.h"
#include "vantlib/bugsnag/notifier.h"
#include "vantlib/bugsnag/types.h"

namespace vantlib::bugsnag {

// What a warning carries besides its error: entries of the "Extra" tab (after the
// component's name, which they may replace), and notifier data applied after the warning's
// own severity and class.
struct ReportOptions {
  ExtraMetadata extra;
  std::vector<ReportData> data;
};

// Reports a handled error as a warning: classified by its text, logged, throttled per
// category and component, and sent synchronously. Never fails towards the caller.
void Warn(const Category& category, const Component& component, const Error& err,
          const ReportOptions& options = {});

// The category whose substrings occur in the text of `err`, else `fallback` (also when
// there is no error).
Category Classify(const Category& fallback, const Error& err);
Category Classify(const Category& fallback, std::string_view text);

}  // namespace vantlib::bugsnag
