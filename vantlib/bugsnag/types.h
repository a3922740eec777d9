#pragma once

#include <compare>
#include <map>
#include <string>

namespace vantlib::bugsnag {

// The names a report is filed under. Distinct types, so that arguments given in the wrong
// order do not compile.

// The application name given to Configure.
struct Product {
  std::string name;
};

// A report category, used as the report's error class.
struct Category {
  std::string name;
  auto operator<=>(const Category&) const = default;
};

// The part of the product that reports.
struct Component {
  std::string name;
  auto operator<=>(const Component&) const = default;
};

// Keys for the report's "Extra" tab.
using ExtraMetadata = std::map<std::string, std::string>;

}  // namespace vantlib::bugsnag
