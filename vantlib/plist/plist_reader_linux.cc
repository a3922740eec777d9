#include <plist/plist.h>

#include <cstdint>
#include <memory>
#include <string>

#include "vantlib/plist/plist_reader.h"
#include "vantlib/plist/plist_text.h"

// libplist for the XML and binary forms, the text reader for the text form.
namespace vantlib::plist {
namespace {

struct PlistDeleter {
  void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

constexpr uint64_t kSignBit = uint64_t{1} << 63;

// The library reads every integer as unsigned 64 bits, a negative one as its two's complement,
// and keeps whether one of 2^63 or more is negative only inside its node, where its XML writer
// finds it: it writes such a value with its minus sign.
bool IsNegative(plist_t node, uint64_t number) {
  if (number < kSignBit) return false;
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(node, &xml, &length);
  std::unique_ptr<char, void (*)(char*)> owner(xml, plist_to_xml_free);
  return xml != nullptr && std::string_view(xml, length).find("<integer>-") != std::string_view::npos;
}

PlistValue FromNode(plist_t node) {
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
      value.kind = IsNegative(node, value.number) ? PlistKind::kSigned : PlistKind::kUnsigned;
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

// Only named keys are read: the library aborts when it is asked for the text of a key that
// holds a NUL byte, so keys are looked up, never listed.
Expected<PlistDict> FromLibrary(std::string_view content, bool binary, const std::vector<std::string>& keys) {
  plist_t root = nullptr;
  auto size = static_cast<uint32_t>(content.size());  // at most kMaxPlistBytes
  if (binary) {
    plist_from_bin(content.data(), size, &root);
  } else {
    plist_from_xml(content.data(), size, &root);
  }
  PlistPtr owner(root);
  if (root == nullptr) return Error::New(binary ? "invalid binary property list" : "invalid XML property list");
  if (plist_get_node_type(root) != PLIST_DICT) return Error::New("property list is not a dictionary");
  PlistDict dict;
  for (const std::string& key : keys) {
    if (plist_t node = plist_dict_get_item(root, key.c_str())) dict[key] = FromNode(node);
  }
  return dict;
}

Expected<PlistDict> ReadWithLibplist(PlistForm form, std::string_view content,
                                     const std::vector<std::string>& keys) {
  if (form != PlistForm::kText) return FromLibrary(content, form == PlistForm::kBinary, keys);
  Expected<PlistDict> all = ParseTextPlist(content);
  if (all.err) return all;
  PlistDict wanted;
  for (const std::string& key : keys) {
    if (auto it = all.value.find(key); it != all.value.end()) wanted.insert(*it);
  }
  return wanted;
}

}  // namespace

const PlistReader& PlatformPlistReader() {
  static const auto* reader = new PlistReader(ReadWithLibplist);
  return *reader;
}

}  // namespace vantlib::plist
