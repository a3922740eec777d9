// A small program that starts error reporting exactly as the tool's entry does and then
// behaves as its first argument says, so the end-to-end tests can watch the crash monitor:
//   wait        prints "waiting" on standard output and waits for a signal
//   words-wait  writes a line with "panic:" and "fatal error:" inside it to standard error,
//               then does as wait does
//   exception   throws an exception nobody catches
//   segv        writes into a page that may not be touched (neither sanitizer sees it first)
//   abort       calls std::abort()
//   overflow    recurses until the stack runs out
//   bad-what    throws an exception nobody catches whose what() faults as segv does
//   X-thread    fails as X does, in a second thread started as the tool starts its threads,
//               while the main thread joins it
//   segv-race   two threads write into the forbidden page at the same moment
//   false-panic waits for a byte on standard input, writes a "panic:" line, then more output
//               400 ms later, and exits 0
//   warnings    writes 200 warning log lines and exits 0
//   warn        reports a handled error through Warn and exits 0
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <latch>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/build_settings.h"
#include "app/start_targets.h"
#include "vantlib/base/error.h"
#include "vantlib/base/standard_descriptors.h"
#include "vantlib/base/thread_start.h"
#include "vantlib/bugsnag/configure.h"
#include "vantlib/bugsnag/report.h"
#include "vantlib/log/logger.h"

namespace {

void WriteStderr(const std::string& text) { (void)!write(STDERR_FILENO, text.data(), text.size()); }

}  // namespace

// Named outside an anonymous namespace so that their frames are readable in the crash report.
[[noreturn, gnu::noinline]] void ThrowUncaught() {
  throw std::runtime_error("probe exception: operation not permitted");
}

// An exception that carries a flood of a peer's text: its crash text is a megabyte, far past
// every bound, and still arrives within the monitor's wait after the marker.
[[noreturn, gnu::noinline]] void ThrowHuge() {
  throw std::runtime_error("peer said: " + std::string(1'000'000, 'w') + " end");
}

[[gnu::noinline]] void WriteToForbiddenPage() {
  // A mapping the sanitizers consider addressable, so the write reaches the hardware.
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) std::_Exit(3);
  *static_cast<volatile int*>(page) = 1;
  std::_Exit(4);
}

[[noreturn, gnu::noinline]] void AbortNow() { std::abort(); }

struct BadWhatError : std::exception {
  const char* what() const noexcept override;
};

const char* BadWhatError::what() const noexcept {
  WriteToForbiddenPage();
  return "";
}

[[noreturn, gnu::noinline]] void ThrowBadWhat() { throw BadWhatError(); }

// Read at every level, so that the compiler neither sees the recursion as endless nor turns it
// into a loop.
volatile bool keep_recursing = true;

[[gnu::noinline]] int RecurseWithoutEnd(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (!keep_recursing) return frame[0];
  return RecurseWithoutEnd(depth + 1) + frame[0];
}

[[gnu::noinline]] void OverflowTheStack() {
  RecurseWithoutEnd(0);
  std::_Exit(4);
}

[[gnu::noinline]] void RaceToTheForbiddenPage() {
  std::latch start(2);
  auto racer = [&start] {
    start.arrive_and_wait();
    WriteToForbiddenPage();
  };
  std::thread first = vantlib::StartThread(racer);
  std::thread second = vantlib::StartThread(racer);
  first.join();
  second.join();
}

int main(int argc, char** argv) {
  vantlib::OpenClosedStandardDescriptors();
  const auto& settings = corvanta::Settings();
  const corvanta::StartTargets targets = corvanta::ChooseStartTargets();
  if (!targets.problem.empty()) {
    std::fprintf(stderr, "%s\n", targets.problem.c_str());
    return 2;
  }
  vantlib::SetProductSettings(targets.library);
  vantlib::bugsnag::InitializeReporting();
  vantlib::bugsnag::Configure(vantlib::bugsnag::Product{"CorvantaSupport"}, std::string(settings.product_version),
                              vantlib::bugsnag::Category{"support crash"}, std::string(settings.bugsnag_api_key));
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "words-wait") WriteStderr("traceroute said: panic: no reply, fatal error: unreachable\n");
  if (mode == "wait" || mode == "words-wait") {
    std::printf("waiting\n");
    std::fflush(stdout);
    for (;;) pause();
  }
  const std::map<std::string, std::function<void()>> failures = {
      {"exception", ThrowUncaught},   {"segv", WriteToForbiddenPage}, {"abort", AbortNow},
      {"overflow", OverflowTheStack}, {"bad-what", ThrowBadWhat},     {"huge-exception", ThrowHuge}};
  for (const auto& [name, fail] : failures) {
    if (mode == name) fail();
    if (mode == name + "-thread") vantlib::StartThread(fail).join();
  }
  if (mode == "segv-race") RaceToTheForbiddenPage();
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
    vantlib::bugsnag::Warn(vantlib::bugsnag::Category{"traceroute failed"}, vantlib::bugsnag::Component{"support"},
                           vantlib::Error::New("exit status 1"));
    return 0;
  }
  std::fprintf(stderr, "unknown mode\n");
  return 2;
}
