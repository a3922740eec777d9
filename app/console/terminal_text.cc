/*
 * Turns text into lines that fit the terminal and cannot control it, and decides from the
 * environment whether and how wide to write. WriteTerminalNote passes each line through
 * TerminalLine and sends the result as one write.
 */
#include "app/console/terminal_text.h"

#include <fmt/format.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace corvanta::console {
namespace {

constexpr std::string_view kCut = "...";
constexpr int kDefaultColumns = 80;

}  // namespace

std::string TerminalLine(std::string_view text, int columns) {
  int width = columns - 1;
  if (width <= 0) return "";
  std::string shown;
  shown.reserve(text.size());
  for (char c : text) {
    // Plain char may be signed, which would make bytes from 0x80 up negative.
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      shown += c;
    } else {
      shown += fmt::format("\\x{:02x}", byte);
    }
  }
  auto room = static_cast<size_t>(width);
  if (shown.size() <= room) return shown;
  // With 10 columns, room is 9 and a longer text keeps 6 bytes plus "...". Overlong text in a room
  // of 3 or less gives an empty string.
  return room > kCut.size() ? shown.substr(0, room - kCut.size()) + std::string(kCut) : "";
}

bool DecideTerminalNotes(const char* term, bool stdout_is_terminal) {
  return stdout_is_terminal && (term == nullptr || std::string_view(term) != "dumb");
}

void WriteTerminalNote(vantlib::Writer& terminal, bool color, int columns, const std::vector<std::string>& lines) {
  std::string note;
  for (const std::string& line : lines) {
    std::string shown = TerminalLine(line, columns);
    if (color && !shown.empty())
      note += std::string(kDim) + shown + std::string(kReset);
    else
      note += shown;
    note += '\n';
  }
  [[maybe_unused]] vantlib::WriteResult ignored = terminal.Write(note);
}

int StdoutTerminalColumns() {
  if (::isatty(STDOUT_FILENO) != 1) return 0;
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return kDefaultColumns;
  return size.ws_col;
}

}  // namespace corvanta::console
