#include "vantlib/crash/fatal_output.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <typeinfo>

#include "vantlib/crash/stack.h"

namespace vantlib::crash {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kMaxFatalFrames = 64;

// The thread that writes the fatal output (0 while there is none), whether it has begun to
// write, and whether it has already failed once while preparing it.
std::atomic<uint64_t> reporter{0};
std::atomic<bool> writing{false};
std::atomic<bool> failed_while_preparing{false};

// Room for the handlers when the failing thread has run out of stack.
alignas(16) char alternate_stack[64 * 1024];

void WriteText(const char* text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    ssize_t n = write(STDERR_FILENO, text, left);
    if (n <= 0) return;
    text += n;
    left -= static_cast<size_t>(n);
  }
}

void WriteNumber(uint64_t value) {
  char digits[24];
  char* end = digits + sizeof digits - 1;
  *end = '\0';
  char* at = end;
  do {
    *--at = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  WriteText(at);
}

// The stack of the calling thread, without the frames of the writer itself. `interrupted` is
// the address at which a signal stopped the thread, or null.
[[gnu::noinline]] void WriteStack(int skip, const void* interrupted) {
  void* frames[kMaxFatalFrames];
  int count = backtrace(frames, kMaxFatalFrames);
  WriteText("\nthread ");
  WriteNumber(CurrentThreadId());
  WriteText(":\n");
  skip += 1;
  if (count <= skip) return;
  // A return address may already lie past the end of its caller, when the call to a function
  // that never returns is the caller's last instruction; one byte back is the call itself.
  // The interrupted address is the failing instruction, which may start a function.
  for (int i = skip; i < count; ++i) {
    if (frames[i] != interrupted) frames[i] = static_cast<char*>(frames[i]) - 1;
  }
  backtrace_symbols_fd(frames + skip, count - skip, STDERR_FILENO);
}

[[noreturn]] void WaitForTheEnd() {
  for (;;) pause();
}

[[noreturn]] void DieAtOnce(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t pending;
  sigemptyset(&pending);
  sigaddset(&pending, signal);
  pthread_sigmask(SIG_UNBLOCK, &pending, nullptr);
  raise(signal);
  _exit(128 + signal);
}

// Only one thread writes the fatal output; others that fail meanwhile wait for the end of the
// process. The writer itself may fail while it prepares the output (an exception whose what()
// faults): waiting for itself would hang the process, so it writes about the new failure
// instead, once. A failure after writing has begun ends the process at once.
void TakeTurn(int signal) {
  uint64_t self = CurrentThreadId();
  uint64_t owner = 0;
  if (reporter.compare_exchange_strong(owner, self)) return;
  if (owner != self) WaitForTheEnd();
  if (writing.load() || failed_while_preparing.exchange(true)) DieAtOnce(signal);
}

void OnFatalSignal(int signal, siginfo_t*, void* context) {
  TakeTurn(signal);
  writing.store(true);
  WriteText("fatal error: ");
  WriteText(FatalSignalDescription(signal));
  WriteText("\n");
  WriteStack(1, InterruptedAddress(context));
  // The signal is blocked while this handler runs: once it returns, the default action ends
  // the process with the original signal.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  raise(signal);
}

std::string ExceptionText() {
  std::exception_ptr current = std::current_exception();
  if (!current) return "terminate called without an active exception";
  const std::type_info* type = abi::__cxa_current_exception_type();
  std::string text = type != nullptr ? Demangle(type->name()) : "unknown exception";
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& e) {
    text += std::string(": ") + e.what();
  } catch (...) {
  }
  return text;
}

[[noreturn]] void OnTerminate() {
  TakeTurn(SIGABRT);
  std::string text = "panic: " + ExceptionText() + "\n";
  writing.store(true);
  WriteText(text.c_str());
  WriteStack(1, nullptr);
  // The abort below is the end of this output, not a second fatal error.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(SIGABRT, &action, nullptr);
  std::abort();
}

}  // namespace

const char* FatalSignalDescription(int signal) {
  switch (signal) {
    case SIGSEGV:
      return "segmentation violation";
    case SIGBUS:
      return "bus error";
    case SIGFPE:
      return "floating-point exception";
    case SIGILL:
      return "illegal instruction";
    case SIGABRT:
      return "aborted";
    default:
      return "unexpected signal";
  }
}

void InstallFatalOutput() {
  // The first call loads the unwinder, which allocates; later calls inside a handler do not.
  void* warm_up[2];
  backtrace(warm_up, 2);

  stack_t alternate{};
  alternate.ss_sp = alternate_stack;
  alternate.ss_size = sizeof alternate_stack;
  sigaltstack(&alternate, nullptr);

  std::set_terminate(OnTerminate);
  struct sigaction action {};
  action.sa_sigaction = OnFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signal : kFatalSignals) sigaction(signal, &action, nullptr);
}

}  // namespace vantlib::crash
