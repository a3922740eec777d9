#include "vantlib/plist/plist.h"

#include <fmt/format.h>

#include "vantlib/plist/plist_bounds.h"
#include "vantlib/plist/plist_reader.h"
#include "vantlib/plist/plist_text.h"

namespace vantlib::plist {
namespace {

constexpr std::string_view kBinaryMagic = "bplist00";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The text form's top level is a dictionary, '{' after blanks and comments of its own; an
// XML document starts with markup, whatever comes first (a declaration, a comment, ...).
bool LooksLikeXml(std::string_view content) {
  size_t start = content.find_first_not_of(" \t\r\n");
  return start != std::string_view::npos && content[start] == '<';
}

}  // namespace

Expected<PlistDict> ParseBoundedPlist(std::string_view content, const std::vector<std::string>& keys,
                                      const PlistReader& read) {
  if (content.size() > kMaxPlistBytes) {
    return Error::New(fmt::format("property list larger than {} bytes", kMaxPlistBytes));
  }
  if (content.starts_with(kBinaryMagic)) {
    if (Error err = CheckBinaryPlistBounds(content)) return err;
    return read(PlistForm::kBinary, content, keys);
  }
  if (content.starts_with(kByteOrderMark)) content.remove_prefix(kByteOrderMark.size());
  if (LooksLikeXml(content)) {
    if (Error err = CheckXmlPlistBounds(content)) return err;
    return read(PlistForm::kXml, content, keys);
  }
  // The text form's bounds are its reader's, which refuses what nests too deep: where the
  // platform's parser reads the text, that reader has read it first.
  if (Error err = ParseTextPlist(content).err) return err;
  return read(PlistForm::kText, content, keys);
}

Expected<PlistDict> ParsePlist(std::string_view content, const std::vector<std::string>& keys) {
  return ParseBoundedPlist(content, keys, PlatformPlistReader());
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
