/*
 * Spawns a child with its output on pipes, then collects everything in Finish. Both pipes are read
 * in one poll loop, since a child blocked on a full standard error would never end its standard
 * output. The destructor kills and reaps a child that Finish has not waited for.
 */
#include "tests/support/spawned_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "vantlib/base/exec_pointers.h"
#include "vantlib/base/pipe.h"

namespace corvanta::testing {
namespace {

void MakePipe(vantlib::Pipe& pipe) {
  if (vantlib::OpenPipe(pipe) != 0) throw std::runtime_error("pipe failed");
}

}  // namespace

SpawnedProcess::SpawnedProcess(const Options& options) {
  vantlib::Pipe out, err;
  if (options.stdout_fd < 0) MakePipe(out);
  MakePipe(err);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's descriptor 0 is always set, so it never reads the test's own standard input.
  if (options.stdin_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, options.stdin_fd, STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, options.stdout_fd >= 0 ? options.stdout_fd : out.write.get(),
                                   STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.write.get(), STDERR_FILENO);
  std::vector<std::string> argv = options.argv;
  std::vector<std::string> env = options.env;
  auto argv_pointers = vantlib::ExecPointers(argv);
  auto env_pointers = vantlib::ExecPointers(env);
  int rc = posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, argv_pointers.data(), env_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  // Only the read ends are kept. The write ends stay with the local pipes and must close here, or
  // Finish would never see end of file.
  out_fd_ = out.read.release();
  err_fd_ = err.read.release();
  // A failed spawn leaves no child: started() is false, and neither Finish nor the destructor
  // waits for one.
  if (rc != 0) pid_ = -1;
}

SpawnedProcess::~SpawnedProcess() {
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_fd_ >= 0) close(out_fd_);
  if (err_fd_ >= 0) close(err_fd_);
}

SpawnedProcess::Outcome SpawnedProcess::Finish() {
  Outcome outcome;
  struct Stream {
    int* fd;
    std::string* text;
  } streams[] = {{&out_fd_, &outcome.out}, {&err_fd_, &outcome.err}};
  for (;;) {
    std::vector<pollfd> fds;
    for (auto& stream : streams) {
      if (*stream.fd >= 0) fds.push_back({*stream.fd, POLLIN, 0});
    }
    if (fds.empty()) break;
    // After EINTR the loop goes on; revents are still 0 as initialised, so no stream is read and
    // poll runs again.
    if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
    for (auto& stream : streams) {
      if (*stream.fd < 0) continue;
      auto it = std::find_if(fds.begin(), fds.end(), [&](const pollfd& p) { return p.fd == *stream.fd; });
      // Any event leads to a read, a hang-up included: the read returns the remaining data first
      // and then 0.
      if (it == fds.end() || it->revents == 0) continue;
      char buffer[4096];
      ssize_t n = read(*stream.fd, buffer, sizeof buffer);
      if (n > 0) {
        stream.text->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // Setting the descriptor to -1 takes the stream out of the next poll and keeps the
        // destructor from closing it twice.
        close(*stream.fd);
        *stream.fd = -1;
      }
    }
  }
  if (pid_ > 0) {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.SetWaitStatus(status);
    // From here the pid may belong to another process, so the destructor must not kill it.
    reaped_ = true;
  }
  return outcome;
}

}  // namespace corvanta::testing
