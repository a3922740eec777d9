/*
 * Shortens text by dropping bytes and noting how many are gone. A whole string loses its middle in
 * one step. A stream loses its front while its pieces arrive: Append trims the buffer now and
 * then, and Take makes the exact cut at the end. Cuts move off UTF-8 continuation bytes first, and
 * only then are the dropped bytes counted.
 */
#include "vantlib/base/bounded_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace vantlib::text {
namespace {

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// `at` moved forward, by at most three bytes, past the continuation bytes of a character
// that began before it.
size_t CharStartAtOrAfter(std::string_view s, size_t at) {
  // A UTF-8 character has at most three continuation bytes, so a longer run is malformed and is
  // not followed further.
  for (int step = 0; step < 3 && at < s.size() && IsContinuationByte(s[at]); ++step) ++at;
  return at;
}

}  // namespace

std::string CutNote(uint64_t left_out) { return fmt::format("[... {} bytes left out ...]", left_out); }

size_t CharStartAtOrBefore(std::string_view s, size_t at) {
  if (at >= s.size()) return s.size();
  for (int step = 0; step < 3 && at > 0 && IsContinuationByte(s[at]); ++step) --at;
  return at;
}

std::string KeepHeadAndTail(std::string_view s, size_t limit) {
  if (s.size() <= limit) return std::string(s);
  size_t head_end = CharStartAtOrBefore(s, limit / 2);
  // With 14 bytes and a limit of 6, the tail starts at 11, or at 12 if byte 11 continues a
  // character. The note comes on top of the limit.
  size_t tail_start = CharStartAtOrAfter(s, s.size() - limit / 2);
  std::string out(s.substr(0, head_end));
  out += CutNote(tail_start - head_end);
  out.append(s.substr(tail_start));
  return out;
}

void TailKeeper::Append(std::string_view piece) {
  total_ += piece.size();
  // Dropping the front only once the buffer holds twice the limit keeps the cost of the moves
  // proportional to what is appended.
  if (buffer_.size() + piece.size() > 2 * limit_) {
    // With limit 10, 15 bytes held and a piece of 8, the last 2 held bytes stay and 13 go.
    size_t keep_from_buffer = piece.size() >= limit_ ? 0 : limit_ - piece.size();
    size_t drop = buffer_.size() - std::min(buffer_.size(), keep_from_buffer);
    if (drop > 0) after_line_break_ = buffer_[drop - 1] == '\n';
    buffer_.erase(0, drop);
    if (piece.size() > limit_) {
      size_t cut = piece.size() - limit_;
      after_line_break_ = piece[cut - 1] == '\n';
      piece.remove_prefix(cut);
    }
  }
  buffer_.append(piece);
}

std::string TailKeeper::Take() {
  if (total_ <= limit_) return std::exchange(buffer_, {});
  size_t start = buffer_.size() > limit_ ? buffer_.size() - limit_ : 0;
  // At start 0 the byte before is already dropped, so only the flag can tell.
  bool at_line_start = start == 0 ? after_line_break_ : buffer_[start - 1] == '\n';
  if (!at_line_start) {
    // A line break as the very last byte would leave nothing to keep, so that case falls back to a
    // character start.
    size_t newline = buffer_.find('\n', start);
    start = newline != std::string::npos && newline + 1 < buffer_.size() ? newline + 1
                                                                         : CharStartAtOrAfter(buffer_, start);
  }
  uint64_t left_out = total_ - (buffer_.size() - start);
  std::string out = CutNote(left_out) + "\n";
  out.append(buffer_, start);
  buffer_.clear();
  return out;
}

}  // namespace vantlib::text
