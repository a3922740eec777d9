#include "app/diagnose/interrupt.h"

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

void Drain(int fd) {
  char buffer[64];
  while (::read(fd, buffer, sizeof buffer) > 0) {
  }
}

}  // namespace

InterruptCancel::InterruptCancel(const vantlib::Context& parent) : ctx_(vantlib::Context::WithCancel(parent)) {
  if (vantlib::OpenSelfPipe(signal_pipe_) != 0 || vantlib::OpenSelfPipe(stop_pipe_) != 0) return;
  g_signal_write_fd.store(signal_pipe_.write.get());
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
    [[maybe_unused]] ssize_t n = ::write(stop_pipe_.write.get(), &byte, 1);
    watcher_.join();
  }
}

void InterruptCancel::Watch() {
  pollfd fds[2] = {{signal_pipe_.read.get(), POLLIN, 0}, {stop_pipe_.read.get(), POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if (fds[0].revents != 0) {
      Drain(signal_pipe_.read.get());
      ctx_.Cancel();  // cancelling again is harmless, so later interrupts are simply absorbed
    }
  }
}

}  // namespace corvanta::diagnose
