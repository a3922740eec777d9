/*
 * Opens a pseudo-terminal for programs under test and turns the bytes they wrote into the text a
 * viewer would end up seeing. It understands carriage return, newline, whole-line erase and colour
 * sequences; other bytes are placed as they are, one per column.
 */
#include <fcntl.h>
#if defined(__APPLE__)
#include <util.h>  // openpty lives here on macOS
#else
#include <pty.h>
#endif
#include <termios.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/support/terminal.h"

namespace corvanta::testing {
namespace {

// Length of the colour sequence at bytes[i], or 0.
size_t ColourSequenceAt(const std::string& bytes, size_t i) {
  if (bytes.compare(i, 2, "\x1b[") != 0) return 0;
  size_t end = bytes.find_first_not_of("0123456789;", i + 2);
  // For "\x1b[31m" at 0 the 'm' is at 4, so the length is 5.
  return end != std::string::npos && bytes[end] == 'm' ? end + 1 - i : 0;
}

}  // namespace

int OpenTerminal(int* master, int* slave) {
  winsize size{24, 80, 0, 0};
  if (::openpty(master, slave, nullptr, nullptr, &size) != 0) return errno;
  ::fcntl(*master, F_SETFD, FD_CLOEXEC);
  ::fcntl(*slave, F_SETFD, FD_CLOEXEC);
  termios mode{};
  ::tcgetattr(*slave, &mode);
  // With output processing on, the terminal would turn each "\n" into "\r\n" and the master would
  // not read the bytes as written.
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  ::tcsetattr(*slave, TCSANOW, &mode);
  return 0;
}

std::string FinalScreen(const std::string& bytes) {
  std::vector<std::string> rows(1);
  size_t column = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r') {
      column = 0;
    } else if (bytes[i] == '\n') {
      rows.emplace_back();
      column = 0;
    } else if (bytes.compare(i, 4, "\x1b[2K") == 0) {
      // Erasing leaves the cursor where it is, so the row becomes blanks up to that column.
      rows.back().assign(column, ' ');
      // The loop's own increment skips the fourth byte.
      i += 3;
    } else if (size_t n = ColourSequenceAt(bytes, i)) {
      i += n - 1;
    } else {
      std::string& row = rows.back();
      if (row.size() <= column) row.resize(column + 1, ' ');
      row[column++] = bytes[i];
    }
  }
  std::string screen;
  for (size_t r = 0; r < rows.size(); ++r) screen += (r ? "\n" : "") + rows[r];
  return screen;
}

std::string WithoutLineErasing(std::string bytes) {
  const std::string erase = "\r\x1b[2K";
  // Searches from the start each time, so a sequence formed by a removal goes too.
  for (size_t at; (at = bytes.find(erase)) != std::string::npos;) bytes.erase(at, erase.size());
  return bytes;
}

}  // namespace corvanta::testing
