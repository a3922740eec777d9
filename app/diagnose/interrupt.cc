#include "app/diagnose/interrupt.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>

#include "vantlib/base/thread_start.h"
#include "vantlib/command/process.h"

namespace corvanta::diagnose {
namespace {

template <size_t N>
constexpr std::array<int, N> WatchedSignals() {
  std::array<int, N> watched{};
  for (size_t i = 0; i + 1 < N; ++i) watched[i] = vantlib::kStopSignals[i];
  watched[N - 1] = SIGCONT;
  return watched;
}

// The write end of the self-pipe, read by the signal handler.
std::atomic<int> g_signal_write_fd{-1};

// Each delivery goes to the self-pipe as one record: a pipe never splits a write this small,
// so its reader always gets whole records.
extern "C" void OnWatchedSignal(int number, siginfo_t* info, void*) {
  int saved_errno = errno;
  int fd = g_signal_write_fd.load();
  if (fd >= 0) {
    StopRequests::Delivery delivery{number, info != nullptr ? info->si_pid : 0};
    [[maybe_unused]] ssize_t n = ::write(fd, &delivery, sizeof delivery);
  }
  errno = saved_errno;
}

// Nothing of the run may outlive it: its children go first.
[[noreturn]] void EndAtOnce(int number) {
  vantlib::command::KillRunningChildren();
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(number, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, number);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(number);
  ::_exit(128 + number);
}

}  // namespace

InterruptCancel::InterruptCancel(const vantlib::Context& parent, std::chrono::milliseconds continue_wait)
    : ctx_(vantlib::Context::WithCancel(parent)), continue_wait_(continue_wait) {
  if (vantlib::OpenSelfPipe(signal_pipe_) != 0 || vantlib::OpenSelfPipe(stop_pipe_) != 0) return;
  g_signal_write_fd.store(signal_pipe_.write.get());
  struct sigaction action {};
  action.sa_sigaction = OnWatchedSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_SIGINFO;
  constexpr auto kWatched = WatchedSignals<kWatchedCount>();
  for (size_t i = 0; i < kWatchedCount; ++i) {
    if (::sigaction(kWatched[i], nullptr, &previous_[i]) != 0 || previous_[i].sa_handler == SIG_IGN) continue;
    installed_[i] = ::sigaction(kWatched[i], &action, nullptr) == 0;
  }
  watcher_ = vantlib::StartThread([this] { Watch(); });
}

InterruptCancel::~InterruptCancel() {
  // The watcher first: until it is joined, a signal is still its to decide.
  if (watcher_.joinable()) {
    char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(stop_pipe_.write.get(), &byte, 1);
    watcher_.join();
  }
  constexpr auto kWatched = WatchedSignals<kWatchedCount>();
  for (size_t i = 0; i < kWatchedCount; ++i) {
    if (!installed_[i]) continue;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(kWatched[i], kWatched[i] == requests_.first_signal() ? &ignore : &previous_[i], nullptr);
  }
  g_signal_write_fd.store(-1);
}

// Decides every delivery in the pipe, those that came before the stop too. A repeat that
// waits for SIGCONT is waited for even then (the handlers stay until the watcher is joined):
// the run may wind down before the sender of the first signal has finished sending.
void InterruptCancel::Watch() {
  using Clock = std::chrono::steady_clock;
  pollfd fds[2] = {{signal_pipe_.read.get(), POLLIN, 0}, {stop_pipe_.read.get(), POLLIN, 0}};
  Clock::time_point continue_deadline;
  bool stopping = false;
  for (;;) {
    int timeout = -1;
    if (requests_.awaiting_continue()) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(continue_deadline - Clock::now()).count();
      timeout = static_cast<int>(std::max<int64_t>(0, left));
    } else if (stopping) {
      timeout = 0;  // what is left in the pipe, then no more
    }
    int ready = ::poll(fds, stopping ? 1 : 2, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (ready == 0) {
      if (requests_.Expire() == StopRequests::Step::kEnd) EndAtOnce(requests_.end_signal());
      if (stopping) return;
      continue;
    }
    if (!stopping && fds[1].revents != 0) stopping = true;
    if (fds[0].revents == 0) continue;
    StopRequests::Delivery deliveries[16];
    ssize_t got = ::read(signal_pipe_.read.get(), deliveries, sizeof deliveries);
    for (ssize_t i = 0; i < got / static_cast<ssize_t>(sizeof(StopRequests::Delivery)); ++i) {
      switch (requests_.Take(deliveries[i])) {
        case StopRequests::Step::kCancel:
          ctx_.Cancel();
          break;
        case StopRequests::Step::kAwaitContinue:
          continue_deadline = Clock::now() + continue_wait_;
          break;
        case StopRequests::Step::kEnd:
          EndAtOnce(requests_.end_signal());
        case StopRequests::Step::kNothing:
          break;
      }
    }
  }
}

}  // namespace corvanta::diagnose
