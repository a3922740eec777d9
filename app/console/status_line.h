#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "vantlib/base/writer.h"

namespace corvanta::console {

// Whether a status line may be drawn at all: TERM names a terminal type other than "dumb"
// (erasing a line needs one that knows the sequences). Standard output being a terminal is
// checked at every draw.
bool DecideStatusLine(const char* term);

// One transient line below the transcript that says what the tool is waiting for. It goes
// straight to the terminal, never through the console output, so it never reaches the log
// file; the printer erases it before every line, so the finished screen shows only the
// transcript.
class StatusLine {
 public:
  struct Style {
    bool enabled = false;  // off: nothing is ever written
    bool color = false;    // dim text
  };
  // `columns` is asked at every draw: the terminal's width, 0 when there is none.
  StatusLine(vantlib::Writer& terminal, Style style, std::function<int()> columns);

  // Replaces the line by `text`, its non-printable bytes escaped and cut to the width.
  void Show(std::string_view text);
  // Erases the line if one is drawn.
  void Clear();

 private:
  vantlib::Writer& terminal_;
  Style style_;
  std::function<int()> columns_;
  bool shown_ = false;
};

// The process-wide status line on standard output; its colour follows the console's.
StatusLine& Status();

}  // namespace corvanta::console
