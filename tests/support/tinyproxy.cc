/*
 * Gives a test a local HTTP proxy made of two child processes: a Python tunnel as the upstream,
 * and tinyproxy forwarding to it. The constructor starts the tunnel first, because the port in its
 * ready line goes into tinyproxy's configuration. A start that fails leaves its reason in error_,
 * and a later successful attempt clears it. Requests reads the proxy's collected output again on
 * each call, so its result grows while the proxy runs.
 */
#include "tests/support/tinyproxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

namespace corvanta::testing {
namespace {

using namespace std::chrono_literals;

// The zeroed sin_port makes the kernel choose the port, and getsockname reads that choice back.
// The result is 0 when socket, bind or getsockname fails.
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
constexpr const char* kProxiedSuffix = ".proxied.test";

}  // namespace

std::string Tinyproxy::ProxiedName(std::string_view loopback_address) {
  std::string name(loopback_address);
  std::replace(name.begin(), name.end(), '.', '-');
  return name + kProxiedSuffix;
}

std::string Tinyproxy::ProxiedUrl(std::string_view url) {
  size_t start = url.find("://");
  start = start == std::string_view::npos ? 0 : start + 3;
  size_t end = url.find_first_of(":/", start);
  if (end == std::string_view::npos) end = url.size();
  return std::string(url.substr(0, start)) + ProxiedName(url.substr(start, end - start)) +
         std::string(url.substr(end));
}

Tinyproxy::Tinyproxy(std::optional<Login> login) : login_(std::move(login)) {
  if (!StartTunnel()) return;
  // Each attempt picks a new port while the same tunnel keeps running. After five failures error_
  // describes the last attempt.
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (StartOnce()) return;
  }
}

bool Tinyproxy::StartTunnel() {
  WatchedProcess::Options options;
  // The system interpreter: PATH may lead to a slow-starting wrapper script first.
  options.argv = {::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3",
                  CORVANTA_SOURCE_DIR "/testworld/tunnel.py"};
  options.collect_stderr = true;
  tunnel_ = std::make_unique<WatchedProcess>(options);
  auto ready = [](const std::string& line) { return line.find("\"ready\"") != std::string::npos; };
  if (!tunnel_->WaitForLine(ready, 30s)) {
    error_ = "tunnel.py did not get ready\n" + tunnel_->ErrorText();
    return false;
  }
  // WaitForLine tells only that a line matched, so the ready line is searched for again to read
  // its port.
  for (const std::string& line : tunnel_->Lines()) {
    if (ready(line)) tunnel_port_ = nlohmann::json::parse(line).at("port").get<int>();
  }
  return true;
}

bool Tinyproxy::StartOnce() {
  port_ = PickFreePort();
  std::string config =
      "Port " + std::to_string(port_) + "\nListen 127.0.0.1\nTimeout 30\nLogLevel Info\nMaxClients 50\n";
  config += "Upstream http 127.0.0.1:" + std::to_string(tunnel_port_) + "\n";
  if (login_) config += "BasicAuth " + login_->user + " " + login_->password + "\n";
  std::string path = dir_.WriteFile("tinyproxy.conf", config);
  error_.clear();
  WatchedProcess::Options options;
  options.argv = {"tinyproxy", "-d", "-c", path};
  options.stderr_to_stdout = true;
  process_ = std::make_unique<WatchedProcess>(options);
  auto started = [](const std::string& l) { return l.find("Starting main loop") != std::string::npos; };
  // Failure messages end the wait too, so a taken port need not cost the full ten seconds. A
  // settled wait therefore does not prove a start, and the lines are checked for the start message
  // below.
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
    // "Request (file descriptor 5): CONNECT a:443 HTTP/1.1" yields "CONNECT a:443 HTTP/1.1".
    auto at = line.find(kRequestMarker);
    if (at == std::string::npos) continue;
    auto colon = line.find("): ", at);
    if (colon != std::string::npos) requests.push_back(line.substr(colon + 3));
  }
  return requests;
}

}  // namespace corvanta::testing
