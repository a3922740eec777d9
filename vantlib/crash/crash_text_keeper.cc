/*
 * Copies a crash text piece by piece within fixed bounds and counts what is dropped. The state of
 * an open line carries over between calls, so a line may arrive in several pieces.
 */
#include "vantlib/crash/crash_text_keeper.h"

#include <algorithm>

#include "vantlib/base/bounded_text.h"

namespace vantlib::crash {

void CrashTextKeeper::Append(std::string_view piece) {
  while (!piece.empty()) {
    if (full_) {
      left_out_ += piece.size();
      return;
    }
    size_t newline = piece.find('\n');
    std::string_view part = piece.substr(0, newline);
    // `line_seen_` also counts dropped bytes and can pass the limit; without the min the
    // subtraction would wrap.
    size_t room = kMaxCrashLineBytes - std::min(line_seen_, kMaxCrashLineBytes);
    size_t keep = part.size() <= room ? part.size() : text::CharStartAtOrBefore(part, room);
    kept_.append(part.substr(0, keep));
    line_seen_ += part.size();
    line_left_out_ += part.size() - keep;
    if (newline == std::string_view::npos) return;
    EndLine();
    piece.remove_prefix(newline + 1);
  }
}

void CrashTextKeeper::EndLine() {
  if (line_left_out_ > 0) kept_ += " " + text::CutNote(line_left_out_);
  kept_ += '\n';
  line_seen_ = 0;
  line_left_out_ = 0;
  // Tested only at a line's end, so the line that crosses the bound is kept.
  full_ = kept_.size() >= kMaxCrashTextBytes;
}

std::string CrashTextKeeper::Text() const {
  std::string text = kept_;
  if (line_left_out_ > 0) text += " " + text::CutNote(line_left_out_);
  if (left_out_ > 0) text += text::CutNote(left_out_) + "\n";
  return text;
}

}  // namespace vantlib::crash
