#include "app/console/status_line.h"

#include <fmt/format.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

#include "app/console/printer.h"

namespace corvanta::console {
namespace {

constexpr std::string_view kErase = "\r\x1b[2K";  // to the line's start, then erase it
constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kCut = "...";
constexpr int kDefaultColumns = 80;

}  // namespace

bool DecideStatusLine(const char* term) {
  return term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
}

namespace {

// Columns of the terminal on standard output, or 0 when standard output is no terminal.
int StdoutTerminalColumns() {
  if (::isatty(STDOUT_FILENO) != 1) return 0;
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return kDefaultColumns;
  return size.ws_col;
}

// `text` with every byte outside printable ASCII written as \xNN, so that it takes one
// column per byte and cannot steer the terminal.
std::string EscapeForStatus(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      out += fmt::format("\\x{:02x}", byte);
    }
  }
  return out;
}

}  // namespace

StatusLine::StatusLine(vantlib::Writer& terminal, Style style, std::function<int()> columns)
    : terminal_(terminal), style_(style), columns_(std::move(columns)) {}

void StatusLine::Show(std::string_view text) {
  if (!style_.enabled) return;
  // The last column stays free: a line that fills it would wrap on some terminals, and the
  // erase reaches one row only.
  int width = columns_() - 1;
  if (width <= 0) return;
  std::string shown = EscapeForStatus(text);
  auto room = static_cast<size_t>(width);
  if (shown.size() > room)
    shown = room > kCut.size() ? shown.substr(0, room - kCut.size()) + std::string(kCut) : "";
  std::string line(kErase);
  if (style_.color) line += kDim;
  line += shown;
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

StatusLine& Status() {
  static StatusLine line(vantlib::StdoutWriter(), {DecideStatusLine(std::getenv("TERM")), ColorEnabled()},
                         StdoutTerminalColumns);
  return line;
}

}  // namespace corvanta::console
