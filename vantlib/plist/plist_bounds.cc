#include "vantlib/plist/plist_bounds.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "vantlib/base/expected.h"

namespace vantlib::plist {
namespace {

constexpr size_t kNotFound = std::string_view::npos;

Error TooDeep(std::string_view form) {
  return Error::New(fmt::format("{} property list nested deeper than {} levels", form, kMaxPlistDepth));
}

Error TooManyValues(std::string_view form) {
  return Error::New(fmt::format("{} property list holds more than {} values", form, kMaxPlistValues));
}

bool IsXmlBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Walks the markup of an XML document. Wherever XML readers could disagree on where a piece
// of markup ends (and so on which tags they see), the document is refused instead: then the
// elements counted here are the elements any reader builds.
class XmlBounds {
 public:
  explicit XmlBounds(std::string_view text) : text_(text) {}

  Error Check() {
    for (size_t lt = text_.find('<'); lt != kNotFound; lt = text_.find('<', pos_)) {
      pos_ = lt;
      if (Error err = Markup()) return err;
    }
    if (!open_.empty()) return Fail("element <{}> is not closed", open_.back());
    return Error();
  }

 private:
  template <typename... Args>
  Error Fail(fmt::format_string<Args...> what, Args&&... args) {
    return Error::New(
        fmt::format("XML property list: {} at offset {}", fmt::format(what, std::forward<Args>(args)...), pos_));
  }

  bool At(std::string_view prefix) const { return text_.substr(pos_).starts_with(prefix); }

  Error Markup() {
    if (At("<!--")) return Comment();
    if (At("<![CDATA[")) return SkipPast("]]>", 9);
    if (At("<!DOCTYPE")) return Doctype();
    if (At("<?")) return Instruction();
    if (At("<!")) return Fail("unsupported markup");
    if (At("</")) return EndTag();
    return StartTag();
  }

  // A comment ends at its first "--", which must be its "-->". A body that starts with '-'
  // or '>' could be read as ending sooner.
  Error Comment() {
    size_t body = pos_ + 4;
    if (body < text_.size() && (text_[body] == '-' || text_[body] == '>')) return Fail("malformed comment");
    size_t dashes = text_.find("--", body);
    if (dashes == kNotFound) return Fail("unterminated comment");
    if (dashes + 2 >= text_.size() || text_[dashes + 2] != '>') return Fail("\"--\" inside a comment");
    pos_ = dashes + 3;
    return Error();
  }

  Error SkipPast(std::string_view end, size_t start) {
    size_t at = text_.find(end, pos_ + start);
    if (at == kNotFound) return Fail("unterminated markup");
    pos_ = at + end.size();
    return Error();
  }

  // <?name ...?>: its first '>' must close it.
  Error Instruction() {
    size_t close = text_.find('>', pos_ + 2);
    if (close == kNotFound || close < pos_ + 3 || text_[close - 1] != '?')
      return Fail("malformed processing instruction");
    pos_ = close + 1;
    return Error();
  }

  // An internal subset could declare entities that expand to markup; a quoted '>' ends the
  // declaration for some readers and not for others.
  Error Doctype() {
    Expected<size_t> close = FindTagEnd(pos_ + 9);
    if (close.err) return close.err;
    if (text_.substr(pos_, close.value - pos_).find('[') != kNotFound)
      return Fail("DOCTYPE with an internal subset");
    pos_ = close.value + 1;
    return Error();
  }

  // The first '>' outside quotes, with no '<' before it and no '>' inside quotes.
  Expected<size_t> FindTagEnd(size_t from) {
    char quote = 0;
    for (size_t i = from; i < text_.size(); ++i) {
      char c = text_[i];
      if (c == '<') return Fail("'<' inside a tag");
      if (quote != 0) {
        if (c == quote) quote = 0;
        if (c == '>') return Fail("'>' inside a quoted value");
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        return i;
      }
    }
    return Fail("unterminated tag");
  }

  std::string_view NameAt(size_t at) const {
    size_t end = at;
    while (end < text_.size() && !IsXmlBlank(text_[end]) && text_[end] != '/' && text_[end] != '>' &&
           text_[end] != '<') {
      ++end;
    }
    return text_.substr(at, end - at);
  }

  Error StartTag() {
    std::string_view name = NameAt(pos_ + 1);
    if (name.empty()) return Fail("malformed tag");
    Expected<size_t> close = FindTagEnd(pos_ + 1 + name.size());
    if (close.err) return close.err;
    if (++values_ > kMaxPlistValues) return TooManyValues("XML");
    if (static_cast<int>(open_.size()) >= kMaxPlistDepth) return TooDeep("XML");
    if (text_[close.value - 1] != '/') open_.push_back(name);
    pos_ = close.value + 1;
    return Error();
  }

  Error EndTag() {
    std::string_view name = NameAt(pos_ + 2);
    size_t at = pos_ + 2 + name.size();
    while (at < text_.size() && IsXmlBlank(text_[at])) ++at;
    if (name.empty() || at >= text_.size() || text_[at] != '>') return Fail("malformed end tag");
    if (open_.empty() || open_.back() != name) return Fail("end tag </{}> does not match", name);
    open_.pop_back();
    pos_ = at + 1;
    return Error();
  }

  std::string_view text_;
  size_t pos_ = 0;
  std::vector<std::string_view> open_;
  size_t values_ = 0;
};

// The parts of the binary format that shape the tree: the trailer, the offset table and the
// object references of arrays, sets and dictionaries. Other objects are leaves here.
class BinaryBounds {
 public:
  explicit BinaryBounds(std::string_view data) : data_(data) {}

  Error Check() {
    constexpr size_t kHeader = 8, kTrailer = 32;
    if (data_.size() < kHeader + kTrailer) return Fail("truncated");
    end_ = data_.size() - kTrailer;
    size_t trailer = end_;
    offset_size_ = Byte(trailer + 6);
    ref_size_ = Byte(trailer + 7);
    uint64_t count = Number(trailer + 8, 8);
    uint64_t top = Number(trailer + 16, 8);
    table_ = Number(trailer + 24, 8);
    if (offset_size_ < 1 || offset_size_ > 8 || ref_size_ < 1 || ref_size_ > 8) return Fail("bad trailer");
    if (table_ < kHeader || table_ > end_ || count == 0 || count > (end_ - table_) / offset_size_ ||
        top >= count) {
      return Fail("bad offset table");
    }
    objects_ = count;
    subtrees_.assign(objects_, Subtree());
    uint64_t values = 0;
    return Visit(top, 1, &values);
  }

 private:
  // What is known of an object: unvisited, on the path being walked, or done with the
  // values and the levels of its subtree.
  struct Subtree {
    enum class State : uint8_t { kUnseen, kVisiting, kDone } state = State::kUnseen;
    uint32_t values = 0;
    int levels = 0;
  };

  Error Fail(std::string_view what) const { return Error::New(fmt::format("binary property list: {}", what)); }

  unsigned Byte(size_t at) const { return static_cast<unsigned char>(data_[at]); }

  uint64_t Number(size_t at, size_t size) const {
    uint64_t value = 0;
    for (size_t i = 0; i < size; ++i) value = value << 8 | Byte(at + i);
    return value;
  }

  // Adds the values of the subtree under object `index`, placed at level `level`, to
  // *values. Each object's subtree is walked once; a second reference reuses what was found.
  Error Visit(uint64_t index, int level, uint64_t* values) {
    Subtree& known = subtrees_[index];
    if (known.state == Subtree::State::kVisiting) return Fail("reference cycle");
    if (known.state == Subtree::State::kUnseen) {
      if (level > kMaxPlistDepth) return TooDeep("binary");
      known.state = Subtree::State::kVisiting;
      uint64_t subtree = 1;
      int below = 0;
      if (Error err = Children(index, level, &subtree, &below)) return err;
      known = {Subtree::State::kDone, static_cast<uint32_t>(subtree), below + 1};
    }
    if (level - 1 + known.levels > kMaxPlistDepth) return TooDeep("binary");
    *values += known.values;
    return *values > kMaxPlistValues ? TooManyValues("binary") : Error();
  }

  // Walks the children of object `index` at `level`: their values are added to *subtree,
  // the most levels any of them spans is left in *below.
  Error Children(uint64_t index, int level, uint64_t* subtree, int* below) {
    uint64_t offset = Number(table_ + index * offset_size_, offset_size_);
    if (offset < 8 || offset >= end_) return Fail("object outside the file");
    unsigned marker = Byte(offset);
    unsigned kind = marker >> 4;
    if (kind < 0xA || kind > 0xD) return Error();
    uint64_t refs = marker & 0xF;
    size_t at = offset + 1;
    if (refs == 0xF) {
      if (at >= end_ || (Byte(at) & 0xF0) != 0x10 || (Byte(at) & 0xF) > 3) return Fail("bad container size");
      size_t width = size_t{1} << (Byte(at) & 0xF);
      if (width > end_ - at - 1) return Fail("bad container size");
      refs = Number(at + 1, width);
      at += 1 + width;
    }
    uint64_t per_entry = kind == 0xD ? 2 : 1;  // a dictionary lists its keys, then its values
    if (refs > (end_ - at) / ref_size_ / per_entry) return Fail("container outside the file");
    refs *= per_entry;
    for (uint64_t i = 0; i < refs; ++i) {
      uint64_t child = Number(at + i * ref_size_, ref_size_);
      if (child >= objects_) return Fail("reference to a missing object");
      if (Error err = Visit(child, level + 1, subtree)) return err;
      *below = std::max(*below, subtrees_[child].levels);
    }
    return Error();
  }

  std::string_view data_;
  size_t end_ = 0;
  uint64_t table_ = 0;
  uint64_t objects_ = 0;
  size_t offset_size_ = 0;
  size_t ref_size_ = 0;
  std::vector<Subtree> subtrees_;
};

}  // namespace

Error CheckXmlPlistBounds(std::string_view content) { return XmlBounds(content).Check(); }

Error CheckBinaryPlistBounds(std::string_view content) { return BinaryBounds(content).Check(); }

}  // namespace vantlib::plist
