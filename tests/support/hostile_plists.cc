/*
 * Builds property lists as raw bytes or text. BinaryPlistWriter keeps objects in the order they
 * were added, and the index each adding method returns is what other objects use as a reference.
 * Nothing is laid out until Finish, because the width of a reference depends on the final object
 * count. The nested and shared builders point each array at an index not yet added, then add the
 * leaf that the last one points at.
 */
#include "tests/support/hostile_plists.h"

namespace corvanta::testing {
namespace {

// Keeps only the low `size` bytes of a larger value: 0x1234 in one byte becomes 0x34.
std::string BigEndian(uint64_t value, int size) {
  std::string bytes(static_cast<size_t>(size), '\0');
  for (int i = size - 1; i >= 0; --i, value >>= 8) bytes[static_cast<size_t>(i)] = static_cast<char>(value & 0xFF);
  return bytes;
}

// The narrowest width the format has (1, 2, 4 or 8 bytes) that holds `value`.
int WidthFor(uint64_t value) {
  if (value <= 0xFF) return 1;
  if (value <= 0xFFFF) return 2;
  if (value <= 0xFFFFFFFF) return 4;
  return 8;
}

// Counts up to 14 sit in the low half of the marker byte, so an array of 3 starts with A3. From 15
// on that half is F and an integer object follows, 0x13 meaning eight bytes: 20 elements give AF
// 13 and then 20 as eight bytes.
std::string Header(int kind, uint64_t count) {
  if (count < 15) return std::string(1, static_cast<char>(kind | static_cast<int>(count)));
  return std::string(1, static_cast<char>(kind | 0xF)) + '\x13' + BigEndian(count, 8);
}

}  // namespace

uint64_t BinaryPlistWriter::Add(Object object) {
  objects_.push_back(std::move(object));
  return objects_.size() - 1;
}

uint64_t BinaryPlistWriter::Array(const std::vector<uint64_t>& refs) {
  return Add({Header(0xA0, refs.size()), refs});
}

uint64_t BinaryPlistWriter::Dict(const std::vector<std::pair<uint64_t, uint64_t>>& entries) {
  Object object{Header(0xD0, entries.size()), {}};
  // The format wants all key references first and then all value references, not pairs.
  for (const auto& entry : entries) object.refs.push_back(entry.first);
  for (const auto& entry : entries) object.refs.push_back(entry.second);
  return Add(std::move(object));
}

uint64_t BinaryPlistWriter::Ascii(std::string_view text) {
  return Add({Header(0x50, text.size()) + std::string(text), {}});
}

uint64_t BinaryPlistWriter::True() { return Add({"\x09", {}}); }

uint64_t BinaryPlistWriter::Raw(std::string bytes) { return Add({std::move(bytes), {}}); }

std::string BinaryPlistWriter::Finish(uint64_t top) const {
  // Sized by the highest index, not the count: 256 objects still take one-byte references.
  int ref_size = WidthFor(objects_.empty() ? 0 : objects_.size() - 1);
  std::string data = "bplist00";
  std::vector<uint64_t> offsets;
  for (const Object& object : objects_) {
    offsets.push_back(data.size());
    data += object.head;
    for (uint64_t ref : object.refs) data += BigEndian(ref, ref_size);
  }
  // No object starts beyond the table, so a width that holds the table's own offset holds them
  // all.
  uint64_t table = data.size();
  int offset_size = WidthFor(table);
  for (uint64_t offset : offsets) data += BigEndian(offset, offset_size);
  // The trailer is always 32 bytes, as readers locate it from the end: 6 zeros, 2 widths, three
  // 8-byte numbers.
  data += std::string(6, '\0');
  data += static_cast<char>(offset_size);
  data += static_cast<char>(ref_size);
  data += BigEndian(objects_.size(), 8) + BigEndian(top, 8) + BigEndian(table, 8);
  return data;
}

std::string NestedBinaryPlist(int levels) {
  BinaryPlistWriter writer;
  // Next() is read before Array adds, so it is this array's own index and +1 is the object after
  // it. Two levels give 0 -> 1 -> 2, with `true` at 2.
  for (int i = 0; i < levels; ++i) writer.Array({writer.Next() + 1});
  writer.True();
  return writer.Finish(0);
}

std::string SharedBinaryPlist(int levels) {
  BinaryPlistWriter writer;
  for (int i = 0; i < levels; ++i) writer.Array({writer.Next() + 1, writer.Next() + 1});
  writer.True();
  return writer.Finish(0);
}

std::string NestedXmlPlist(int levels) {
  std::string open, close;
  // Starts at 1 because <plist> counts as a level; 1 or less leaves it empty.
  for (int i = 1; i < levels; ++i) {
    open += "<array>";
    close += "</array>";
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + open + close + "</plist>\n";
}

std::string XmlPlist(const std::string& entries) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n<dict>\n" +
         entries + "</dict>\n</plist>\n";
}

}  // namespace corvanta::testing
