#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corvanta::testing {

// A program running beside a test (a stand-in server, a proxy): its standard output and
// standard error are collected line by line while it runs; it is killed (SIGKILL to its
// process group) and reaped when the object goes.
class BackgroundProcess {
 public:
  enum class Stream { kStdout, kStderr };

  // Starts `program` (PATH searched when it has no slash); nullptr with `error` set on failure.
  static std::unique_ptr<BackgroundProcess> Start(const std::string& program,
                                                  const std::vector<std::string>& args,
                                                  std::string& error);
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  // The first line of `stream` (already seen or still to come) that `match` accepts, or
  // nullopt when the stream ends or `limit` passes first.
  std::optional<std::string> WaitForLine(Stream stream, const std::function<bool(const std::string&)>& match,
                                         std::chrono::milliseconds limit);
  // The complete lines of `stream` so far.
  std::vector<std::string> Lines(Stream stream) const;
  pid_t pid() const { return pid_; }

 private:
  BackgroundProcess() = default;
  void readLines(int fd, Stream stream);

  pid_t pid_ = -1;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_[2];
  bool closed_[2] = {false, false};
  std::thread readers_[2];
};

}  // namespace corvanta::testing
