#include "vantlib/crash/application_relay.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

}  // namespace

ApplicationRelay::ApplicationRelay(Ends ends) : owner_(::getpid()), ends_(std::move(ends)) {}

void ApplicationRelay::PutBackStderrLocked() {
  while (::dup2(ends_.stderr_before.get(), STDERR_FILENO) < 0 && errno == EINTR) {
  }
  ends_.stderr_before.reset();
}

bool ApplicationRelay::KeepStderr(bool write_failed) {
  std::lock_guard lock(mutex_);
  if (owner_ != ::getpid()) return false;
  if (ends_.stderr_before.get() < 0) return write_failed;  // back already: try there
  if (!write_failed) {
    MonitorNews news = ReadMonitorNews(ends_.channel.get());
    monitor_has_input_ |= news.has_input;
    if (!news.gone) return false;
  }
  PutBackStderrLocked();
  ends_.relay.reset();
  return true;
}

void ApplicationRelay::End(std::chrono::milliseconds limit) {
  std::lock_guard lock(mutex_);
  if (owner_ != ::getpid() || ends_.monitor <= 0) return;
  if (ends_.stderr_before.get() >= 0) PutBackStderrLocked();
  // From here nothing enters the relay. What is still in it is looked at first: the monitor
  // says that input has arrived before it reads any, so when the relay is empty now and the
  // monitor has said nothing, nothing was ever written to it.
  bool to_relay = true;
  if (ends_.relay.get() >= 0) {
    Expected<size_t> backlog = PipeBacklog(ends_.relay.get());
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
  ends_.channel.reset();
}

}  // namespace vantlib::crash
