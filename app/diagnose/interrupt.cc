#include "app/diagnose/interrupt.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "vantlib/base/thread_start.h"

namespace corvanta::diagnose {
namespace {

// The write end of the self-pipe, read by the signal handler.
std::atomic<int> g_signal_write_fd{-1};

extern "C" void OnInterrupt(int) {
  int saved_errno = errno;
  int fd = g_signal_write_fd.load();
  if (fd >= 0) {
    char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);
  }
  errno = saved_errno;
}

bool MakePipe(int fds[2]) {
  if (::pipe(fds) != 0) return false;
  for (int i = 0; i < 2; ++i) {
    ::fcntl(fds[i], F_SETFD, FD_CLOEXEC);
    ::fcntl(fds[i], F_SETFL, O_NONBLOCK);
  }
  return true;
}

void ClosePipe(int fds[2]) {
  for (int i = 0; i < 2; ++i) {
    if (fds[i] >= 0) ::close(fds[i]);
    fds[i] = -1;
  }
}

void Drain(int fd) {
  char buffer[64];
  while (::read(fd, buffer, sizeof buffer) > 0) {
  }
}

}  // namespace

InterruptCancel::InterruptCancel(const vantlib::Context& parent) : ctx_(vantlib::Context::WithCancel(parent)) {
  if (!MakePipe(signal_pipe_) || !MakePipe(stop_pipe_)) return;
  g_signal_write_fd.store(signal_pipe_[1]);
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  installed_ = ::sigaction(SIGINT, &action, &previous_) == 0;
  watcher_ = vantlib::StartThread([this] { Watch(); });
}

InterruptCancel::~InterruptCancel() {
  if (installed_) ::sigaction(SIGINT, &previous_, nullptr);
  g_signal_write_fd.store(-1);
  if (watcher_.joinable()) {
    char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(stop_pipe_[1], &byte, 1);
    watcher_.join();
  }
  ClosePipe(signal_pipe_);
  ClosePipe(stop_pipe_);
}

void InterruptCancel::Watch() {
  pollfd fds[2] = {{signal_pipe_[0], POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if (fds[0].revents != 0) {
      Drain(signal_pipe_[0]);
      ctx_.Cancel();  // cancelling again is harmless, so later interrupts are simply absorbed
    }
  }
}

}  // namespace corvanta::diagnose
