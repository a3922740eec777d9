#include <crt_externs.h>
#include <mach-o/dyld.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "vantlib/crash/process_platform.h"

namespace vantlib::crash {

// The path the program was started by, which may be relative to the working directory it
// started in and may pass through symbolic links.
Expected<std::string> ExecutablePath() {
  uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  std::vector<char> buffer(size + 1, '\0');
  if (size == 0 || _NSGetExecutablePath(buffer.data(), &size) != 0) {
    return {"", Error::New("cannot find executable path")};
  }
  std::vector<char> cwd(4096, '\0');
  if (::getcwd(cwd.data(), cwd.size()) == nullptr) cwd[0] = '\0';
  return ResolveExecutablePath(buffer.data(), cwd.data());
}

std::vector<std::string> ProgramArguments() {
  int argc = *_NSGetArgc();
  char** argv = *_NSGetArgv();
  return std::vector<std::string>(argv, argv + argc);
}

Expected<pid_t> SocketPeerProcess(int socket) {
  pid_t peer = 0;
  socklen_t size = sizeof peer;
  if (::getsockopt(socket, SOL_LOCAL, LOCAL_PEERPID, &peer, &size) != 0) return Error::FromErrno(errno);
  if (peer <= 0) return Error::New("socket has no peer process");
  return peer;
}

}  // namespace vantlib::crash
