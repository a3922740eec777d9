// A small program that starts error reporting exactly as the tool's entry does and then
// behaves as its first argument says, so the end-to-end tests can watch the crash monitor:
//   wait        prints "waiting" on standard output and waits for a signal
//   exception   throws an exception nobody catches
//   false-panic waits for a byte on standard input, writes a "panic:" line, then more output
//               400 ms later, and exits 0
//   warnings    writes 200 warning log lines and exits 0
//   warn        reports a handled error through Warn and exits 0
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>

#include "vantlib/base/build_settings.h"
#include "vantlib/base/error.h"
#include "vantlib/bugsnag/configure.h"
#include "vantlib/bugsnag/report.h"
#include "vantlib/log/logger.h"

namespace {

void WriteStderr(const std::string& text) { (void)!write(STDERR_FILENO, text.data(), text.size()); }

}  // namespace

// Named outside an anonymous namespace so that its frame is readable in the crash report.
[[noreturn, gnu::noinline]] void ThrowUncaught() {
  throw std::runtime_error("probe exception: operation not permitted");
}

int main(int argc, char** argv) {
  vantlib::bugsnag::InitializeReporting();
  const auto& settings = corvanta::Settings();
  vantlib::bugsnag::Configure("CorvantaSupport", std::string(settings.product_version), "support crash",
                              std::string(settings.bugsnag_api_key));
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "wait") {
    std::printf("waiting\n");
    std::fflush(stdout);
    for (;;) pause();
  }
  if (mode == "exception") ThrowUncaught();
  if (mode == "false-panic") {
    char go;
    (void)!read(STDIN_FILENO, &go, 1);
    WriteStderr("panic: not really\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    WriteStderr("more output\n");
    return 0;
  }
  if (mode == "warnings") {
    for (int i = 0; i < 200; ++i) vantlib::log::Warnf("warning {}", i);
    return 0;
  }
  if (mode == "warn") {
    vantlib::bugsnag::Warn("traceroute failed", "support", vantlib::Error::New("exit status 1"));
    return 0;
  }
  std::fprintf(stderr, "unknown mode\n");
  return 2;
}
