#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vantlib/base/writer.h"

namespace corvanta::fuzz {

// Collects everything written; the fuzz targets check what came out.
class StringWriter : public vantlib::Writer {
 public:
  vantlib::WriteResult Write(std::string_view p) override {
    text.append(p);
    return {p.size(), vantlib::Error()};
  }
  std::string text;
};

// Splits the input at NUL bytes.
inline std::vector<std::string> SplitAtNul(std::string_view input) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t at = input.find('\0'); at != std::string_view::npos; at = input.find('\0', from)) {
    parts.emplace_back(input.substr(from, at - from));
    from = at + 1;
  }
  parts.emplace_back(input.substr(from));
  return parts;
}

}  // namespace corvanta::fuzz
