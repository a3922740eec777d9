#pragma once

#include <fmt/format.h>

#include <string_view>
#include <utility>

#include "vantlib/base/writer.h"

// The console printer: every line the tool shows the user on standard output.
namespace corvanta::console {

enum class Color : int { kRed = 31, kGreen = 32, kCyan = 36, kWhite = 37 };

// Colour is off when NO_COLOR is set and non-empty, TERM is "dumb", or standard output
// is not a terminal.
bool DecideColor(const char* no_color, const char* term, bool stdout_is_terminal);

// The process-wide decision, taken once from the environment on first use.
bool ColorEnabled();

// Replaces the destination (standard output at start). The writer must outlive its use.
void SetOutput(vantlib::Writer& output);
vantlib::Writer& Output();

// Prints `text` literally as one line: a line break is appended unless it ends with one.
// With colour on, the colour sequence, the text and the reset go out as three writes.
// A status line on the terminal is erased first. Write errors are ignored.
void Print(Color color, std::string_view text);

// Print's writing, to `output` with the given colour decision.
void PrintTo(vantlib::Writer& output, bool color_enabled, Color color, std::string_view text);

template <typename... Args>
void Printf(Color color, fmt::format_string<Args...> format, Args&&... args) {
  Print(color, fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace corvanta::console
