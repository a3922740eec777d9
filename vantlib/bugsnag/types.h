#pragma once

#include <any>
#include <functional>
#include <map>
#include <string>

namespace vantlib::bugsnag {

// The application name given to Configure.
using Product = std::string;
// A report category, used as the report's error class.
using Category = std::string;
// The part of the product that reports.
using Component = std::string;
// Extra data for one report: an ExtraMetadata value is merged into the "Extra" tab, any other
// value goes to the notifier as report data.
using Option = std::function<std::any()>;
// Keys for the report's "Extra" tab.
using ExtraMetadata = std::map<std::string, std::string>;

}  // namespace vantlib::bugsnag
