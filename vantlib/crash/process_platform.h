#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "vantlib/base/error.h"
#include "vantlib/base/expected.h"

// What the crash monitor needs to know about the running program, per platform.
namespace vantlib::crash {

// The absolute path of the running executable; fails when there is none to start again.
Expected<std::string> ExecutablePath();

// The path, without symbolic links and dot segments, of the program file that `started` names
// (relative to `working_dir` when it is relative). Fails with "cannot find executable path"
// when that is no regular file.
Expected<std::string> ResolveExecutablePath(const std::string& started, const std::string& working_dir);

// The program's command line, program name first.
std::vector<std::string> ProgramArguments();

// The process at the other end of a connected local socket: for a socket pair, the process
// that made it. Fails when the socket has no such peer.
Expected<pid_t> SocketPeerProcess(int socket);

}  // namespace vantlib::crash
