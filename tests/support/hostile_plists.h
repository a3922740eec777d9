#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Property lists of shapes no ordinary writer makes: deep, wide, self-referencing.
namespace corvanta::testing {

// Builds a binary property list object by object, as compact as the format allows
// (offsets and references as narrow as their largest value).
class BinaryPlistWriter {
 public:
  // Each adds one object and returns its index; references may point at any index, also at
  // objects added later.
  uint64_t Array(const std::vector<uint64_t>& refs);
  uint64_t Dict(const std::vector<std::pair<uint64_t, uint64_t>>& entries);
  uint64_t Ascii(std::string_view text);
  uint64_t True();
  // An object of exactly these bytes.
  uint64_t Raw(std::string bytes);
  // The index the next object will get.
  uint64_t Next() const { return objects_.size(); }

  std::string Finish(uint64_t top) const;

 private:
  struct Object {
    std::string head;
    std::vector<uint64_t> refs;
  };
  uint64_t Add(Object object);

  std::vector<Object> objects_;
};

// `levels` arrays, each holding the next; the innermost holds `true`.
std::string NestedBinaryPlist(int levels);
// `levels` arrays, each holding the next one twice: a file of a few hundred bytes whose tree
// holds 2^levels leaves.
std::string SharedBinaryPlist(int levels);
// <plist> around `levels` - 1 nested arrays.
std::string NestedXmlPlist(int levels);
// An XML document around the dictionary entries `entries`.
std::string XmlPlist(const std::string& entries);

}  // namespace corvanta::testing
