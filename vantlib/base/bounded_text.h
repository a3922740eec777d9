#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Keeping a text from outside within a size: what is kept, and a note that says how much is not.
namespace vantlib::text {

// What stands where bytes were left out: "[... 1234 bytes left out ...]".
std::string CutNote(uint64_t left_out);

// `at` moved back, by at most three bytes, to the start of the UTF-8 sequence it falls into,
// so that a cut there splits no character. Positions at the end or on a lead byte stay.
size_t CharStartAtOrBefore(std::string_view s, size_t at);

// `s` unchanged when it has at most `limit` bytes. Otherwise its first and its last
// `limit` / 2 bytes (cut between characters) with a CutNote between them: the start says what
// the text is about, the end how it came out.
std::string KeepHeadAndTail(std::string_view s, size_t limit);

// The last bytes of a stream that may be any length, in memory of at most twice `limit`.
class TailKeeper {
 public:
  explicit TailKeeper(size_t limit) : limit_(limit) {}

  void Append(std::string_view piece);
  // The bytes kept so far; they end with the last byte appended.
  std::string_view View() const { return buffer_; }
  // The stream when it had at most `limit` bytes. Otherwise its last `limit` bytes at most,
  // from the first line start in them (or the first character when they hold no line break),
  // after a line with the CutNote for everything before.
  std::string Take();

 private:
  size_t limit_;
  std::string buffer_;
  uint64_t total_ = 0;             // bytes appended
  bool after_line_break_ = false;  // the byte before buffer_, once some were dropped, was '\n'
};

}  // namespace vantlib::text
