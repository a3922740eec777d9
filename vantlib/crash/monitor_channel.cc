/*
 * Passes one-byte words over a local socket pair, and treats the closing of an end as news too.
 * The monitor sends its word when relay input arrives, and the application sends its own before it
 * closes the relay, then polls for the hang-up. Because of that order, EndedNormally can look once
 * without waiting. StartedAsMonitor has to approve the inherited descriptor before
 * AdoptMonitorChannel takes it over.
 */
#include "vantlib/crash/monitor_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "vantlib/base/pipe.h"
#include "vantlib/crash/process_platform.h"

namespace vantlib::crash {
namespace {

// The words on the channel: the application's, then the monitor's.
constexpr char kNormalEnd = 'E';
constexpr char kHasInput = 'I';

using Clock = std::chrono::steady_clock;

void WriteWord(int channel, char word) {
  // A peer that has gone fails the write (SIGPIPE is ignored on both sides); nothing to do then.
  while (::write(channel, &word, 1) < 0 && errno == EINTR) {
  }
}

Error CloseOnExec(int fd) {
  if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) return Error::FromErrno(errno);
  return Error();
}

}  // namespace

Expected<MonitorChannelEnds> OpenMonitorChannel() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
    return Error::Wrapf("unable to create monitor channel: ", Error::FromErrno(errno));
  }
  UniqueFd application(fds[0]), monitor(fds[1]);
  Error err = CloseOnExec(application.get());
  if (!err) err = CloseOnExec(monitor.get());
  // If descriptor 3 was free, the monitor's end can land on it; the copy is then made at 4 or
  // above.
  if (!err && monitor.get() == kMonitorChannelFd) {
    int moved = ::fcntl(monitor.get(), F_DUPFD_CLOEXEC, kMonitorChannelFd + 1);
    if (moved < 0) {
      err = Error::FromErrno(errno);
    } else {
      monitor.reset(moved);
    }
  }
  if (err) return Error::Wrapf("unable to create monitor channel: ", err);
  return MonitorChannelEnds{std::move(application), std::move(monitor)};
}

MonitorNews ReadMonitorNews(int channel) {
  MonitorNews news;
  if (channel < 0) {
    news.gone = true;
    return news;
  }
  // Reads until the socket is empty or closed, so that a close queued behind unread words is
  // reported in the same call as has_input.
  for (;;) {
    char words[64];
    ssize_t got = ::recv(channel, words, sizeof words, MSG_DONTWAIT);
    if (got > 0) {
      if (std::string_view(words, static_cast<size_t>(got)).find(kHasInput) != std::string_view::npos) {
        news.has_input = true;
      }
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    // Zero bytes is the peer's close. EAGAIN only means that nothing is waiting; other errors
    // count as gone.
    news.gone = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    return news;
  }
}

void SayEndingNormally(int channel) { WriteWord(channel, kNormalEnd); }

bool WaitForMonitorEnd(int channel, std::chrono::milliseconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  for (;;) {
    // Rounded up: with 0.4 ms left, poll waits 1 ms instead of the loop giving up before the
    // deadline.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd fd{channel, POLLIN, 0};
    int n = ::poll(&fd, 1, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // Reading also takes waiting words off the socket; left there, they would make each further
    // poll return at once.
    if (n > 0 && ReadMonitorNews(channel).gone) return true;
  }
}

bool StartedAsMonitor() {
  struct stat info {};
  if (::fstat(kMonitorChannelFd, &info) != 0 || !S_ISSOCK(info.st_mode)) return false;
  sockaddr_storage address{};
  socklen_t address_size = sizeof address;
  int type = 0;
  socklen_t type_size = sizeof type;
  if (::getsockname(kMonitorChannelFd, reinterpret_cast<sockaddr*>(&address), &address_size) != 0 ||
      address.ss_family != AF_UNIX ||
      ::getsockopt(kMonitorChannelFd, SOL_SOCKET, SO_TYPE, &type, &type_size) != 0 || type != SOCK_STREAM) {
    return false;
  }
  Expected<pid_t> peer = SocketPeerProcess(kMonitorChannelFd);
  if (peer && peer.value == ::getppid()) return true;
  // Closed rather than never connected: a socket that never had a peer cannot be read.
  pollfd fd{kMonitorChannelFd, POLLIN, 0};
  char word;
  // The peek leaves a word that was already sent, such as kNormalEnd, in place for EndedNormally
  // to read.
  return ::poll(&fd, 1, 0) == 1 && (fd.revents & POLLHUP) != 0 &&
         ::recv(kMonitorChannelFd, &word, 1, MSG_PEEK | MSG_DONTWAIT) >= 0;
}

int AdoptMonitorChannel() {
  if (CloseOnExec(kMonitorChannelFd)) return -1;
  return kMonitorChannelFd;
}

void SayWhenInputArrives(int relay, int channel) {
  pollfd fd{relay, POLLIN, 0};
  while (::poll(&fd, 1, -1) < 0 && errno == EINTR) {
  }
  // poll also wakes when the write end closes, and only the backlog tells the two apart. If it
  // cannot be determined, the word is sent anyway.
  Expected<size_t> backlog = PipeBacklog(relay);
  if (backlog && backlog.value == 0) return;  // the relay ended without input
  WriteWord(channel, kHasInput);
}

bool EndedNormally(int channel) {
  if (channel < 0) return false;
  // The word was sent before the relay was closed, so it is here now if it was sent at all.
  pollfd fd{channel, POLLIN, 0};
  int n;
  while ((n = ::poll(&fd, 1, 0)) < 0 && errno == EINTR) {
  }
  if (n <= 0) return false;
  char word = 0;
  ssize_t got;
  while ((got = ::read(channel, &word, 1)) < 0 && errno == EINTR) {
  }
  // A channel closed without the word reads as 0 bytes and so does not count as a normal end.
  return got == 1 && word == kNormalEnd;
}

}  // namespace vantlib::crash
