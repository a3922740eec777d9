#include "tests/support/fixed_ports_turn.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace corvanta::testing {
namespace {

// A lock on one open file: another open of the same file in this process would wait for it,
// so the process holds one descriptor for all its holders.
struct ProcessTurn {
  std::mutex mu;
  int holders = 0;
  int fd = -1;
};

ProcessTurn& Turn() {
  static ProcessTurn turn;
  return turn;
}

}  // namespace

FixedPortsTurn::FixedPortsTurn() {
  std::lock_guard lock(Turn().mu);
  if (Turn().holders++ > 0) return;
  Turn().fd = ::open("/tmp/corvanta-testworld.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (Turn().fd < 0) return;
  while (::flock(Turn().fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

FixedPortsTurn::~FixedPortsTurn() {
  std::lock_guard lock(Turn().mu);
  if (--Turn().holders > 0 || Turn().fd < 0) return;
  ::close(Turn().fd);
  Turn().fd = -1;
}

}  // namespace corvanta::testing
