#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The copy of a crash text that a report is made from.
namespace vantlib::crash {

// This program's fatal-error output is a message line and at most 64 frame lines, each a
// few hundred bytes: some 30 KiB at most. Whatever is longer was not written by it alone, and
// a report needs no more than that.
inline constexpr size_t kMaxCrashLineBytes = 4096;  // no frame line is longer (crash_text.cc)
inline constexpr size_t kMaxCrashTextBytes = 64 * 1024;

// Keeps the start of a crash text, however long it grows: of each line its first
// kMaxCrashLineBytes (cut between characters, with a note of the rest at the line's end), and
// lines while fewer than kMaxCrashTextBytes are kept, then a last line with a note of the
// rest. A long message line thus leaves room for the stack below it, in the form the crash
// text parser reads.
class CrashTextKeeper {
 public:
  void Append(std::string_view piece);
  std::string Text() const;

 private:
  void EndLine();

  std::string kept_;
  size_t line_seen_ = 0;        // bytes of the current line so far
  uint64_t line_left_out_ = 0;  // of which not kept
  uint64_t left_out_ = 0;       // bytes after the kept lines
  bool full_ = false;
};

}  // namespace vantlib::crash
