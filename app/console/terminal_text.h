#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vantlib/base/writer.h"

// Text that goes straight to the terminal, beside the transcript rather than in it (the status
// line, the causes of a failed run): shown one column per byte and never wider than the screen.
namespace corvanta::console {

// Dim text, and back to normal.
inline constexpr std::string_view kDim = "\x1b[2m";
inline constexpr std::string_view kReset = "\x1b[0m";

// `text` with every byte outside printable ASCII written as \xNN, so that it takes one column
// per byte and cannot steer the terminal, then cut with "..." to leave the last of `columns`
// free: a line that fills it would wrap on some terminals. Empty when there is no room.
std::string TerminalLine(std::string_view text, int columns);

// Whether notes for the person at the terminal are written at all: standard output is a
// terminal and TERM is not "dumb". A pipe or a file never gets one.
bool DecideTerminalNotes(const char* term, bool stdout_is_terminal);

// Writes `lines` to `terminal` in one write, each as TerminalLine makes it, dim with `color`.
void WriteTerminalNote(vantlib::Writer& terminal, bool color, int columns, const std::vector<std::string>& lines);

// Columns of the terminal on standard output (80 when it does not say), or 0 when standard
// output is no terminal.
int StdoutTerminalColumns();

}  // namespace corvanta::console
