#pragma once

#include <fmt/format.h>

#include <string_view>
#include <utility>

#include "vantlib/base/writer.h"

// The console printer: every line the tool shows the user on standard output.
namespace corvanta::console {

class StatusLine;

enum class Color : int { kRed = 31, kGreen = 32, kCyan = 36, kWhite = 37 };

// Colour is off when NO_COLOR is set and non-empty, TERM is "dumb", or standard output
// is not a terminal.
bool DecideColor(const char* no_color, const char* term, bool stdout_is_terminal);

// The process-wide decision, taken once from the environment on first use.
bool ColorEnabled();

// Where lines go: a writer, whether they get colour, and the status line that each line takes
// the place of. A run is handed one and hands it to each of its steps.
class Printer {
 public:
  Printer(vantlib::Writer& output, bool color, StatusLine& status)
      : output_(output), color_(color), status_(status) {}

  // Prints `text` literally as one line: a line break is appended unless it ends with one.
  // With colour on, the colour sequence, the text and the reset go out as three writes.
  // A status line on the terminal is erased first. Write errors are ignored.
  void Print(Color color, std::string_view text) const;

  template <typename... Args>
  void Printf(Color color, fmt::format_string<Args...> format, Args&&... args) const {
    Print(color, fmt::format(format, std::forward<Args>(args)...));
  }

  // The same colour and status line, the lines going to `output` instead.
  Printer To(vantlib::Writer& output) const { return Printer(output, color_, status_); }

  vantlib::Writer& output() const { return output_; }
  bool color() const { return color_; }
  StatusLine& status() const { return status_; }

 private:
  vantlib::Writer& output_;
  bool color_;
  StatusLine& status_;
};

// Standard output with the process-wide colour decision and status line.
Printer StdoutPrinter();

// StdoutPrinter()'s Print and Printf, for the tool's entry.
void Print(Color color, std::string_view text);

template <typename... Args>
void Printf(Color color, fmt::format_string<Args...> format, Args&&... args) {
  Print(color, fmt::format(format, std::forward<Args>(args)...));
}

// Print's writing, to `output` with the given colour decision.
void PrintTo(vantlib::Writer& output, bool color_enabled, Color color, std::string_view text);

}  // namespace corvanta::console
