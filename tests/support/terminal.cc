#include <fcntl.h>
#if defined(__APPLE__)
#include <util.h>  // openpty lives here on macOS
#else
#include <pty.h>
#endif
#include <termios.h>

#include <cerrno>

#include "tests/support/terminal.h"

namespace corvanta::testing {

int OpenTerminal(int* master, int* slave) {
  winsize size{24, 80, 0, 0};
  if (::openpty(master, slave, nullptr, nullptr, &size) != 0) return errno;
  ::fcntl(*master, F_SETFD, FD_CLOEXEC);
  ::fcntl(*slave, F_SETFD, FD_CLOEXEC);
  termios mode{};
  ::tcgetattr(*slave, &mode);
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  ::tcsetattr(*slave, TCSANOW, &mode);
  return 0;
}

}  // namespace corvanta::testing
