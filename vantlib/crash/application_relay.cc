#include "vantlib/crash/application_relay.h"

#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "vantlib/base/pipe.h"
#include "vantlib/crash/monitor_channel.h"

namespace vantlib::crash {
namespace {

void Reap(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

struct Piece {
  size_t n = 0;
  bool stalled = false;  // the relay had no room for `patience`
  int error = 0;
};

// Writes the start of `p` into the pipe at `fd` once it has room, waiting at most `patience`.
// A pipe with room takes PIPE_BUF bytes without waiting, so no write waits longer.
Piece WritePiece(int fd, std::string_view p, std::chrono::milliseconds patience) {
  for (;;) {
    pollfd room{fd, POLLOUT, 0};
    int ready = ::poll(&room, 1, static_cast<int>(patience.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return {.stalled = true};
    if (ready < 0) return {.error = errno};
    ssize_t n = ::write(fd, p.data(), std::min<size_t>(p.size(), PIPE_BUF));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {.error = errno};
    return {.n = static_cast<size_t>(n)};
  }
}

}  // namespace

ApplicationRelay::ApplicationRelay(Ends ends, std::chrono::milliseconds patience)
    : owner_(::getpid()), ends_(std::move(ends)), patience_(patience) {}

void ApplicationRelay::PutBackStderrLocked() {
  while (::dup2(ends_.stderr_before.get(), ends_.at) < 0 && errno == EINTR) {
  }
  ends_.stderr_before.reset();
}

void ApplicationRelay::DrainRelayLocked() {
  if (ends_.relay_read.get() < 0) return;
  // Only what is there, and only once it is there: the read end is the monitor's too and must
  // stay blocking, and a monitor that is not stopped after all may read beside this.
  FdWriter out(ends_.at);
  char buffer[4096];
  for (;;) {
    Expected<size_t> backlog = PipeBacklog(ends_.relay_read.get());
    pollfd ready{ends_.relay_read.get(), POLLIN, 0};
    if (backlog.err || backlog.value == 0 || ::poll(&ready, 1, 0) != 1) break;
    ssize_t n = ::read(ends_.relay_read.get(), buffer, std::min(sizeof buffer, backlog.value));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    (void)out.Write(std::string_view(buffer, static_cast<size_t>(n)));
  }
  ends_.relay_read.reset();
}

void ApplicationRelay::TakeBackLocked() {
  PutBackStderrLocked();
  ends_.relay.reset();
  DrainRelayLocked();
}

WriteResult ApplicationRelay::Write(std::string_view p) {
  std::lock_guard lock(mutex_);
  FdWriter direct(ends_.at);
  if (owner_ != ::getpid() || !RelayingLocked()) return direct.Write(p);
  MonitorNews news = ReadMonitorNews(ends_.channel.get());
  monitor_has_input_ |= news.has_input;
  size_t done = 0;
  if (news.gone) {
    TakeBackLocked();
  } else {
    while (done < p.size()) {
      Piece piece = WritePiece(ends_.at, p.substr(done), patience_);
      if (piece.stalled) {
        // A monitor that takes nothing may still come back: told that nothing it holds is a
        // crash, it ends once it has read the relay to its end.
        SayEndingNormally(ends_.channel.get());
        TakeBackLocked();
        break;
      }
      if (piece.error == EPIPE) {
        TakeBackLocked();
        break;
      }
      if (piece.error != 0) return {done, Error::FromErrno(piece.error)};
      done += piece.n;
    }
  }
  if (done == p.size()) return {done, Error()};
  WriteResult rest = direct.Write(p.substr(done));
  return {done + rest.n, rest.err};
}

void ApplicationRelay::End(std::chrono::milliseconds limit) {
  std::lock_guard lock(mutex_);
  if (owner_ != ::getpid() || ends_.monitor <= 0) return;
  if (RelayingLocked()) PutBackStderrLocked();
  // From here nothing enters the relay. What is still in it is looked at first: the monitor
  // says that input has arrived before it reads any, so when the relay is empty now and the
  // monitor has said nothing, nothing was ever written to it.
  bool to_relay = true;
  if (ends_.relay_read.get() >= 0) {
    Expected<size_t> backlog = PipeBacklog(ends_.relay_read.get());
    to_relay = backlog.err || backlog.value > 0;
  }
  MonitorNews news = ReadMonitorNews(ends_.channel.get());
  to_relay = to_relay || monitor_has_input_ || news.has_input;
  bool ended = news.gone;
  if (!ended && to_relay) {
    SayEndingNormally(ends_.channel.get());
    ends_.relay.reset();  // the monitor's input ends once it has read the rest
    ended = WaitForMonitorEnd(ends_.channel.get(), limit);
  }
  if (!ended) ::kill(ends_.monitor, SIGKILL);
  Reap(std::exchange(ends_.monitor, -1));
  ends_.relay.reset();
  DrainRelayLocked();  // what a monitor that went before reading it all left
  ends_.channel.reset();
}

}  // namespace vantlib::crash
