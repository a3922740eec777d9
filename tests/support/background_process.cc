/*
 * Spawns a program in a process group of its own and gives each of its two output pipes a reader
 * thread. The readers cut what arrives into lines, store them under one mutex and signal a
 * condition variable; waiting callers then look at the new lines. Destruction depends on its
 * order: kill the group, reap the child, then join the readers, which end once their pipes close.
 */
#include "tests/support/background_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

namespace corvanta::testing {

std::unique_ptr<BackgroundProcess> BackgroundProcess::Start(const std::string& program,
                                                            const std::vector<std::string>& args,
                                                            std::string& error) {
  int out[2], err[2];
  // Close-on-exec keeps these descriptors out of other programs the test starts, which would
  // otherwise hold a pipe open; the copies dup2 makes as 1 and 2 do not carry the flag.
  if (::pipe2(out, O_CLOEXEC) != 0) return error = "pipe failed", nullptr;
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]), ::close(out[1]);
    return error = "pipe failed", nullptr;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group whose id is the child's pid, which is why the destructor can signal
  // -pid_ and reach the child's own children.
  posix_spawnattr_setpgroup(&attributes, 0);
  std::vector<std::string> argv_text = {program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into argv_text, which must not change until the spawn is done.
  for (auto& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(out[1]);
  ::close(err[1]);
  // posix_spawnp returns the error number itself. The parent's write ends are closed by now, as a
  // reader would otherwise never see the end of its pipe.
  if (rc != 0) {
    ::close(out[0]), ::close(err[0]);
    error = "cannot start " + program + ": " + std::strerror(rc);
    return nullptr;
  }
  std::unique_ptr<BackgroundProcess> process(new BackgroundProcess());
  process->pid_ = pid;
  // The threads keep a raw pointer; it stays valid because the object lives on the heap and its
  // destructor joins them.
  process->readers_[0] = std::thread([p = process.get(), fd = out[0]] { p->readLines(fd, Stream::kStdout); });
  process->readers_[1] = std::thread([p = process.get(), fd = err[0]] { p->readLines(fd, Stream::kStderr); });
  return process;
}

BackgroundProcess::~BackgroundProcess() {
  ::kill(-pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  for (auto& reader : readers_) reader.join();  // the pipes close with the process group
}

void BackgroundProcess::readLines(int fd, Stream stream) {
  const int index = static_cast<int>(stream);
  std::string pending;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Text after the last newline waits for the next read: "ab\ncd" and then "e\n" give "ab" and
    // "cde".
    pending.append(buffer, static_cast<size_t>(n));
    size_t newline;
    // Taken only after read returns, so a silent program does not block callers of Lines.
    std::lock_guard lock(mutex_);
    while ((newline = pending.find('\n')) != std::string::npos) {
      lines_[index].push_back(pending.substr(0, newline));
      pending.erase(0, newline + 1);
    }
    changed_.notify_all();
  }
  ::close(fd);
  std::lock_guard lock(mutex_);
  closed_[index] = true;
  changed_.notify_all();
}

std::optional<std::string> BackgroundProcess::WaitForLine(Stream stream,
                                                          const std::function<bool(const std::string&)>& match,
                                                          std::chrono::milliseconds limit) {
  const int index = static_cast<int>(stream);
  auto until = std::chrono::steady_clock::now() + limit;
  std::unique_lock lock(mutex_);
  // Kept across waits, so `match` sees each line once. It runs with the mutex held and must not
  // call Lines or WaitForLine on this object.
  size_t checked = 0;
  for (;;) {
    for (; checked < lines_[index].size(); ++checked) {
      if (match(lines_[index][checked])) return lines_[index][checked];
    }
    // Tested after the stored lines, so a line that came just before the end is still found.
    if (closed_[index]) return std::nullopt;
    // A timeout gives up only when no unchecked line has arrived; otherwise the loop looks once
    // more.
    if (changed_.wait_until(lock, until) == std::cv_status::timeout && checked == lines_[index].size()) {
      return std::nullopt;
    }
  }
}

std::vector<std::string> BackgroundProcess::Lines(Stream stream) const {
  std::lock_guard lock(mutex_);
  return lines_[static_cast<int>(stream)];
}

}  // namespace corvanta::testing
