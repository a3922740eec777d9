#include "tests/support/tinyproxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace corvanta::testing {
namespace {

using namespace std::chrono_literals;

int PickFreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);  // no SOCK_CLOEXEC on macOS
  if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  if (fd >= 0) ::close(fd);
  return port;
}

constexpr const char* kRequestMarker = "Request (file descriptor ";

}  // namespace

Tinyproxy::Tinyproxy(std::optional<Login> login) : login_(std::move(login)) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (StartOnce()) return;
  }
}

bool Tinyproxy::StartOnce() {
  port_ = PickFreePort();
  std::string config =
      "Port " + std::to_string(port_) + "\nListen 127.0.0.1\nTimeout 30\nLogLevel Info\nMaxClients 50\n";
  if (login_) config += "BasicAuth " + login_->user + " " + login_->password + "\n";
  std::string path = dir_.WriteFile("tinyproxy.conf", config);
  error_.clear();
  WatchedProcess::Options options;
  options.argv = {"tinyproxy", "-d", "-c", path};
  options.stderr_to_stdout = true;
  process_ = std::make_unique<WatchedProcess>(options);
  auto started = [](const std::string& l) { return l.find("Starting main loop") != std::string::npos; };
  bool settled = process_->WaitForLine(
      [&](const std::string& l) {
        return started(l) || l.find("Could not") != std::string::npos || l.find("Unable to") != std::string::npos;
      },
      10s);
  std::vector<std::string> lines = process_->Lines();
  if (settled && std::any_of(lines.begin(), lines.end(), started)) return true;
  error_ = "tinyproxy did not start on port " + std::to_string(port_);
  for (const auto& l : lines) error_ += "\n" + l;
  process_.reset();
  return false;
}

std::vector<std::string> Tinyproxy::Requests() const {
  std::vector<std::string> requests;
  if (!process_) return requests;
  for (const auto& line : process_->Lines()) {
    auto at = line.find(kRequestMarker);
    if (at == std::string::npos) continue;
    auto colon = line.find("): ", at);
    if (colon != std::string::npos) requests.push_back(line.substr(colon + 3));
  }
  return requests;
}

}  // namespace corvanta::testing
