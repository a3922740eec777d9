#include "tests/support/family_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace corvanta::testing {

FamilyWatch::FamilyWatch(std::string path) : path_(std::move(path)) {
  // Opened without waiting for a writer; a writer that comes later then need not wait either.
  if (::mkfifo(path_.c_str(), 0600) == 0) reader_.reset(::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
}

std::string FamilyWatch::SpawningScript() const {
  return "exec 3>'" + path_ + "'\necho started >&3\nsleep 600 &\nwait\n";
}

long FamilyWatch::Read(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return -1;
    // Before its first writer the FIFO neither has data nor has ended: poll waits. (A read
    // would say end of file.)
    pollfd fd{reader_.get(), POLLIN, 0};
    int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) return -1;
    if (ready <= 0) continue;
    if ((fd.revents & POLLIN) != 0) {
      char buffer[256];
      ssize_t n = ::read(reader_.get(), buffer, sizeof buffer);
      if (n >= 0) return n;
      if (errno == EAGAIN || errno == EINTR) continue;
      return -1;
    }
    if ((fd.revents & POLLHUP) != 0) return 0;
    return -1;
  }
}

bool FamilyWatch::WaitForStart(std::chrono::milliseconds timeout) {
  if (!ready()) return false;
  return Read(timeout) > 0;
}

bool FamilyWatch::WaitForEnd(std::chrono::milliseconds timeout) {
  if (!ready()) return false;
  for (;;) {
    long n = Read(timeout);
    if (n <= 0) return n == 0;
  }
}

}  // namespace corvanta::testing
