/*
 * Draws one transient line by erasing the current terminal line and writing the new text over it.
 * Show and Clear share a flag that records whether something is drawn, so Clear writes nothing
 * otherwise.
 */
#include "app/console/status_line.h"

#include <cstdlib>
#include <utility>

#include "app/console/printer.h"
#include "app/console/terminal_text.h"

namespace corvanta::console {
namespace {

constexpr std::string_view kErase = "\r\x1b[2K";  // to the line's start, then erase it

}  // namespace

bool DecideStatusLine(const char* term) {
  return term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
}

StatusLine::StatusLine(vantlib::Writer& terminal, Style style, std::function<int()> columns)
    : terminal_(terminal), style_(style), columns_(std::move(columns)) {}

void StatusLine::Show(std::string_view text) {
  if (!style_.enabled) return;
  int columns = columns_();
  // One column leaves no room, as TerminalLine keeps the last one free.
  if (columns <= 1) return;
  std::string line(kErase);
  if (style_.color) line += kDim;
  line += TerminalLine(text, columns);
  if (style_.color) line += kReset;
  // One write, so the terminal never shows half a status.
  terminal_.Write(line);
  shown_ = true;
}

void StatusLine::Clear() {
  if (!shown_) return;
  terminal_.Write(kErase);
  shown_ = false;
}

// Built on first use, which fixes TERM and colour; the width is still asked at each draw.
StatusLine& Status() {
  static StatusLine line(vantlib::StdoutWriter(), {DecideStatusLine(std::getenv("TERM")), ColorEnabled()},
                         StdoutTerminalColumns);
  return line;
}

}  // namespace corvanta::console
