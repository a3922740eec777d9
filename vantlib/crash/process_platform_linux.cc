/*
 * Answers the crash monitor's questions about the running process from /proc/self and Linux socket
 * options.
 */
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "vantlib/crash/process_platform.h"

namespace vantlib::crash {

Expected<std::string> ExecutablePath() {
  char buffer[4096];
  // readlink adds no terminating null, so the string below is built from the count n.
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {"", Error::New("cannot find executable path")};
  // A deleted or in-memory executable has a link text that names no file.
  return ResolveExecutablePath(std::string(buffer, static_cast<size_t>(n)), "");
}

std::vector<std::string> ProgramArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t start = 0;
  while (start < all.size()) {
    // Each argument ends in a null: a\0\0b\0 gives a, an empty argument and b, and the last null
    // adds nothing.
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

Expected<pid_t> SocketPeerProcess(int socket) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return Error::FromErrno(errno);
  // For a socket that was never connected the call can succeed with pid 0, so success alone does
  // not prove a peer.
  if (peer.pid <= 0) return Error::New("socket has no peer process");
  return peer.pid;
}

}  // namespace vantlib::crash
