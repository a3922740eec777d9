#pragma once

#include <optional>
#include <string>
#include <vector>

#include "vantlib/base/context.h"
#include "vantlib/base/error.h"
#include "vantlib/base/expected.h"

// Running an external program bound to a cancellation context, its standard output and
// standard error captured together.
namespace vantlib::command {

struct Command {
  std::string program;                          // a name looked up in PATH, or a path
  std::vector<std::string> args;                // without the program name
  std::optional<std::vector<std::string>> env;  // "KEY=value" entries; nullopt inherits
};

// The most of a child's output that is kept, from its end: how a failing program failed is
// told last. An ordinary traceroute prints a few kilobytes and sw_vers one line, so this holds
// a long route many times over, while a program that prints without end (a hostile one on
// PATH, a traceroute gone wrong) costs this much memory and no more.
inline constexpr size_t kMaxCapturedOutput = 64 * 1024;

struct RunResult {
  // Standard output and standard error, interleaved in write order. Beyond
  // kMaxCapturedOutput bytes, only the end from a line start, under a line that says how many
  // bytes were left out before it (text::TailKeeper).
  std::string output;
  // None after exit status 0; else "exit status N", "signal: killed" (the kill when the
  // context ended), the start or look-up error, or the context's error when it had ended
  // before the start.
  Error err;
  bool started = false;
  // The context's error when the context ended the run (the child was killed, or never
  // started); none otherwise. `err` of a killed child reports the signal, not this.
  Error context_err;
};

// The cause of a failed look-up: "executable file not found in $PATH".
const Error& ErrNotFound();

// The cause of a refused look-up: "cannot run executable found relative to current directory".
const Error& ErrDot();

// A name with a slash is returned unchanged; otherwise the first executable regular file
// of that name in the directories of this process's PATH. Found through a relative or empty
// entry of PATH, it is refused (ErrDot) rather than run: such an entry depends on the
// working directory, which may be one that other users write to. The errors read
// `exec: "NAME": executable file not found in $PATH`, wrapping ErrNotFound(), or
// `exec: "NAME": cannot run executable found relative to current directory`, wrapping ErrDot().
Expected<std::string> LookPath(const std::string& name);

// This process's environment as "NAME=value" entries, for a child's environment made from it.
std::vector<std::string> CurrentEnvironment();

// Starts `cmd` (standard input from the null device, the working directory inherited) and
// waits until it has exited and its output is read. The child leads a process group of its
// own: when `ctx` ends first, the child and whatever it started in its group are killed with
// SIGKILL, and a signal meant for this program's group (the terminal's) does not reach them
// before this program has decided what to do. The child is always reaped, and it inherits no
// descriptor but its three standard ones.
RunResult RunCombined(const Context& ctx, const Command& cmd);

// Kills every child that RunCombined runs now, with its process group, without waiting: for a
// program about to end at once, which must not leave them running. Each RunCombined then
// returns as for a killed child.
void KillRunningChildren();

}  // namespace vantlib::command
