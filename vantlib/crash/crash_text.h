#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vantlib/base/error.h"
#include "vantlib/base/expected.h"
#include "vantlib/crash/stack.h"

// Reading the program's fatal-error output back into a crash record. The output is
//
//   panic: <exception type>: <what>          or   fatal error: <signal description>
//   <blank line>
//   thread <id>:
//   <one frame per line, as the C library's backtrace_symbols_fd writes them>
namespace vantlib::crash {

inline constexpr std::string_view kPanicMarker = "panic:";
inline constexpr std::string_view kFatalErrorMarker = "fatal error:";

// What a crash text tells: the message after its marker and the failing thread's frames.
struct CrashRecord {
  std::string message;
  std::vector<StackFrame> stacktrace;
};

// The message is the first line without its marker; the frames are those of the failing
// thread. Text in another form is a parse error.
Expected<CrashRecord> ParseCrashText(std::string_view text, const std::vector<std::string>& projects);

}  // namespace vantlib::crash
