#include "app/console/printer.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "app/console/status_line.h"

namespace corvanta::console {

bool DecideColor(const char* no_color, const char* term, bool stdout_is_terminal) {
  if (no_color != nullptr && *no_color != '\0') return false;
  if (term != nullptr && std::string_view(term) == "dumb") return false;
  return stdout_is_terminal;
}

bool ColorEnabled() {
  static const bool enabled =
      DecideColor(std::getenv("NO_COLOR"), std::getenv("TERM"), ::isatty(STDOUT_FILENO) == 1);
  return enabled;
}

void Printer::Print(Color color, std::string_view text) const {
  status_.Clear();  // a real line takes the status line's place
  PrintTo(output_, color_, color, text);
}

Printer StdoutPrinter() { return Printer(vantlib::StdoutWriter(), ColorEnabled(), Status()); }

void Print(Color color, std::string_view text) { StdoutPrinter().Print(color, text); }

void PrintTo(vantlib::Writer& output, bool color_enabled, Color color, std::string_view text) {
  std::string line(text);
  if (line.empty() || line.back() != '\n') line += '\n';
  // Separate writes keep colour sequences apart from text, so a log tee can drop them whole.
  if (color_enabled) output.Write(fmt::format("\x1b[{}m", static_cast<int>(color)));
  output.Write(line);
  if (color_enabled) output.Write("\x1b[0m");
}

}  // namespace corvanta::console
