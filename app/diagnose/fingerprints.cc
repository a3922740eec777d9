#include "app/diagnose/fingerprints.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "vantlib/base/ascii.h"
#include "vantlib/base/text_forms.h"

namespace corvanta::diagnose {
namespace {

using Json = nlohmann::ordered_json;

// The JSON kind named the way the error messages show it.
std::string_view KindOf(const Json& value) {
  if (value.is_object()) return "object";
  if (value.is_array()) return "array";
  if (value.is_string()) return "string";
  if (value.is_boolean()) return "bool";
  if (value.is_number()) return "number";
  return "null";
}

// nlohmann's messages start with "[json.exception.<kind>.<id>] "; the rest is the reason.
std::string WithoutExceptionTag(std::string_view what) {
  if (!what.empty() && what.front() == '[') {
    auto end = what.find("] ");
    if (end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  return std::string(what);
}

// The text of string member `name`; null reads as empty.
vantlib::Expected<std::string> ReadTextMember(const Json& value, std::string_view name, size_t index) {
  if (value.is_null()) return std::string();
  if (!value.is_string()) {
    return vantlib::Error::New(
        fmt::format("cannot unmarshal {} into field \"{}\" of fingerprint {}", KindOf(value), name, index));
  }
  return value.get<std::string>();
}

vantlib::Expected<Fingerprint> ReadEntry(const Json& element, size_t index) {
  Fingerprint entry;
  if (element.is_null()) return entry;
  if (!element.is_object()) {
    return vantlib::Error::New(fmt::format("cannot unmarshal {} into fingerprint {}", KindOf(element), index));
  }
  // Members in document order, so a later member wins over an earlier one of the same name.
  for (const auto& [name, value] : element.items()) {
    vantlib::Expected<std::string> text;
    if (vantlib::ascii::EqualFold(name, "domain")) {
      text = ReadTextMember(value, "domain", index);
      entry.domain = std::move(text.value);
    } else if (vantlib::ascii::EqualFold(name, "fp")) {
      text = ReadTextMember(value, "fp", index);
      entry.fp = std::move(text.value);
    }
    if (text.err) return text.err;
  }
  return entry;
}

}  // namespace

vantlib::Expected<std::vector<Fingerprint>> ParseFingerprints(std::string_view body) {
  Json document;
  try {
    document = Json::parse(body.begin(), body.end());
  } catch (const Json::exception& e) {
    // The parser quotes the bytes it stopped at, and they are the server's.
    return {{}, vantlib::Error::New(vantlib::text::Printable(WithoutExceptionTag(e.what())))};
  }
  if (document.is_null()) return {};
  if (!document.is_array()) {
    return {{},
            vantlib::Error::New(fmt::format("cannot unmarshal {} into a list of fingerprints", KindOf(document)))};
  }
  std::vector<Fingerprint> fingerprints(document.size());
  for (size_t i = 0; i < document.size(); ++i) {
    vantlib::Expected<Fingerprint> entry = ReadEntry(document[i], i);
    if (entry.err) return entry.err;
    fingerprints[i] = std::move(entry.value);
  }
  return {std::move(fingerprints), {}};
}

}  // namespace corvanta::diagnose
