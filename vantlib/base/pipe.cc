/*
 * Switches pipe ends to non-blocking mode and drains them, with one read loop that serves both
 * kinds of output through a shared append call.
 */
#include "vantlib/base/pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vantlib {

int SetNonBlocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  // F_SETFL replaces the whole set of flags, so the current ones are read first and kept.
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return errno;
  return 0;
}

int OpenSelfPipe(Pipe& pipe) {
  if (int failed = OpenPipe(pipe)) return failed;
  if (int failed = SetNonBlocking(pipe.read.get())) return failed;
  return SetNonBlocking(pipe.write.get());
}

namespace {

template <typename Sink>
bool ReadAvailableInto(int fd, Sink& out) {
  char buffer[65536];
  // Leaves only when read returns no bytes; a blocking descriptor would wait here once drained.
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      out.append(std::string_view(buffer, static_cast<size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes means end of file, which gives false.
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

// TailKeeper under the name std::string uses.
struct KeeperSink {
  text::TailKeeper& keeper;
  void append(std::string_view piece) { keeper.Append(piece); }
};

}  // namespace

bool ReadAvailable(int fd, std::string& out) { return ReadAvailableInto(fd, out); }

bool ReadAvailable(int fd, text::TailKeeper& out) {
  KeeperSink sink{out};
  return ReadAvailableInto(fd, sink);
}

}  // namespace vantlib
