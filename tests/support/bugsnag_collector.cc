/*
 * Runs a Python collector script as a child process and lets a test wait for and read the requests
 * it receives. Two channels come back: the child's standard output, whose first line is JSON with
 * the port and whose later lines are counted as one request each, and a log file with one JSON
 * value per line. The constructor returns only after the port is known, so the URLs can be used at
 * once.
 */
#include "tests/support/bugsnag_collector.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

extern char** environ;

namespace corvanta::testing {
namespace {

const char* ModeName(BugsnagCollector::Mode mode) {
  switch (mode) {
    case BugsnagCollector::Mode::kAccept:
      return "accept";
    case BugsnagCollector::Mode::kFail:
      return "fail";
    case BugsnagCollector::Mode::kStall:
      return "stall";
  }
  return "accept";
}

}  // namespace

// `log_` is built from `dir_`, so `dir_` must be declared before it in the class.
BugsnagCollector::BugsnagCollector(Mode mode) : log_(dir_.Path("requests.jsonl")) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  fcntl(out[0], F_SETFD, FD_CLOEXEC);
  fcntl(out[1], F_SETFD, FD_CLOEXEC);
  std::vector<std::string> args = {"python3", std::string(CORVANTA_SOURCE_DIR) + "/testworld/collector.py",
                                   "--log",   log_,
                                   "--mode",  ModeName(mode),
                                   "--port",  "0"};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  int rc = posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's write end closed, a child that exits makes read return 0 instead of leaving
  // ReadLine to wait out its limit.
  close(out[1]);
  out_fd_ = out[0];
  if (rc != 0) throw std::runtime_error("unable to start the collector");
  // Parsing without exceptions turns the empty string of a timeout, or any other non-JSON line,
  // into a value that fails the object test below.
  nlohmann::json ready = nlohmann::json::parse(ReadLine(std::chrono::seconds(30)), nullptr, false);
  if (!ready.is_object() || !ready.contains("port")) throw std::runtime_error("collector did not start");
  port_ = ready["port"].get<int>();
}

BugsnagCollector::~BugsnagCollector() {
  // The guard matters because kill with 0 or -1 would signal a whole group or every process it may
  // reach.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_fd_ >= 0) close(out_fd_);
}

std::string BugsnagCollector::NotifyUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

std::string BugsnagCollector::SessionsUrl() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/sessions";
}

std::vector<nlohmann::json> BugsnagCollector::Requests() const {
  std::vector<nlohmann::json> requests;
  // The log is read afresh on each call; if it cannot be opened, the result is empty.
  std::ifstream in(log_);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) requests.push_back(nlohmann::json::parse(line));
  }
  return requests;
}

std::vector<nlohmann::json> BugsnagCollector::RequestsTo(const std::string& path) const {
  std::vector<nlohmann::json> selected;
  for (auto& request : Requests()) {
    if (request["path"] == path) selected.push_back(request);
  }
  return selected;
}

bool BugsnagCollector::WaitForRequests(size_t count, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  // `seen_` lasts between calls, so `count` is a total since the start: after a successful wait
  // for 2, a wait for 3 needs just one more line, and a second wait for 2 returns at once.
  while (seen_ < count) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (ReadLine(left).empty()) return false;
    ++seen_;
  }
  return true;
}

std::string BugsnagCollector::ReadLine(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      // What follows the newline stays for later calls: if one read brings "a\nb\n", this call
      // returns "a" and the next returns "b" without touching the pipe.
      pending_.erase(0, end + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return "";
    pollfd pfd{out_fd_, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the deadline check, so `limit` covers the
    // whole call and not each wait.
    if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[1024];
    ssize_t n = read(out_fd_, buffer, sizeof buffer);
    if (n <= 0) return "";
    pending_.append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace corvanta::testing
