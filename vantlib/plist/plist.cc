#include "vantlib/plist/plist.h"

#include <fmt/format.h>
#include <plist/plist.h>

#include <memory>

#include "vantlib/plist/plist_bounds.h"
#include "vantlib/plist/plist_text.h"

namespace vantlib::plist {
namespace {

struct PlistDeleter {
  void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

constexpr std::string_view kBinaryMagic = "bplist00";

// The library reads every integer as unsigned 64 bits: a negative number comes back as its
// two's complement, at or above 2^63.
constexpr uint64_t kFirstNegative = uint64_t{1} << 63;

PlistValue Convert(plist_t node) {
  PlistValue value;
  switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
      // plist_get_string_val asserts on a string with a NUL byte inside (a hostile file
      // would abort the process); the pointer form takes the stored length as it is.
      uint64_t length = 0;
      const char* text = plist_get_string_ptr(node, &length);
      if (text != nullptr) value.text.assign(text, length);
      break;
    }
    case PLIST_UINT:
      plist_get_uint_val(node, &value.number);
      value.kind = value.number >= kFirstNegative ? PlistKind::kSigned : PlistKind::kUnsigned;
      break;
    case PLIST_BOOLEAN:
      value.kind = PlistKind::kBool;
      break;
    case PLIST_REAL:
      value.kind = PlistKind::kReal;
      break;
    case PLIST_DATE:
      value.kind = PlistKind::kDate;
      break;
    case PLIST_DATA:
      value.kind = PlistKind::kData;
      break;
    case PLIST_ARRAY:
      value.kind = PlistKind::kArray;
      break;
    case PLIST_DICT:
      value.kind = PlistKind::kDict;
      break;
    default:
      value.kind = PlistKind::kUid;
      break;
  }
  return value;
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The text form's top level is a dictionary, '{' after blanks and comments of its own; an
// XML document starts with markup, whatever comes first (a declaration, a comment, ...).
bool LooksLikeXml(std::string_view content) {
  size_t start = content.find_first_not_of(" \t\r\n");
  return start != std::string_view::npos && content[start] == '<';
}

Expected<PlistDict> FromLibrary(std::string_view content, bool binary, const std::vector<std::string>& keys) {
  plist_t root = nullptr;
  auto size = static_cast<uint32_t>(content.size());  // at most kMaxPlistBytes
  if (binary) {
    plist_from_bin(content.data(), size, &root);
  } else {
    plist_from_xml(content.data(), size, &root);
  }
  PlistPtr owner(root);
  if (root == nullptr) {
    return {{}, Error::New(binary ? "invalid binary property list" : "invalid XML property list")};
  }
  if (plist_get_node_type(root) != PLIST_DICT) {
    return {{}, Error::New("property list is not a dictionary")};
  }
  PlistDict dict;
  for (const std::string& key : keys) {
    if (plist_t node = plist_dict_get_item(root, key.c_str())) dict[key] = Convert(node);
  }
  return {std::move(dict), Error()};
}

}  // namespace

Expected<PlistDict> ParsePlist(std::string_view content, const std::vector<std::string>& keys) {
  if (content.size() > kMaxPlistBytes) {
    return {{}, Error::New(fmt::format("property list larger than {} bytes", kMaxPlistBytes))};
  }
  if (content.starts_with(kBinaryMagic)) {
    if (Error err = CheckBinaryPlistBounds(content)) return {{}, err};
    return FromLibrary(content, true, keys);
  }
  if (content.starts_with(kByteOrderMark)) content.remove_prefix(kByteOrderMark.size());
  if (LooksLikeXml(content)) {
    if (Error err = CheckXmlPlistBounds(content)) return {{}, err};
    return FromLibrary(content, false, keys);
  }
  Expected<PlistDict> all = ParseTextPlist(content);
  if (all.err) return all;
  PlistDict wanted;
  for (const std::string& key : keys) {
    if (auto it = all.value.find(key); it != all.value.end()) wanted.insert(*it);
  }
  return {std::move(wanted), Error()};
}

std::string_view PlistTypeName(PlistKind kind) {
  switch (kind) {
    case PlistKind::kString:
      return "string";
    case PlistKind::kUnsigned:
      return "uint64";
    case PlistKind::kSigned:
      return "int64";
    case PlistKind::kBool:
      return "bool";
    case PlistKind::kReal:
      return "float64";
    case PlistKind::kDate:
      return "time.Time";
    case PlistKind::kData:
      return "[]uint8";
    case PlistKind::kArray:
      return "[]interface {}";
    case PlistKind::kDict:
      return "map[string]interface {}";
    case PlistKind::kUid:
      return "plist.UID";
  }
  return "";
}

}  // namespace vantlib::plist
