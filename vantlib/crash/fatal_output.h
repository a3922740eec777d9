#pragma once

#include <cstdint>

// The program's own fatal-error output on standard error, which the crash monitor reads:
//
//   panic: <exception type>: <what()>       for an exception nobody caught
//   fatal error: <signal description>       for SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT
//
// followed by a blank line, "thread <id>:" and the stack of the failing thread, one frame per
// line. The process then dies of the original signal (SIGABRT for an exception).
namespace vantlib::crash {

// Installs the terminate handler and the fatal-signal handlers. Loads the stack unwinder
// first, so that the handlers need no allocation. The calling thread gets an alternate signal
// stack here; every other thread gets its own from vantlib::StartThread.
void InstallFatalOutput();

// The text after "fatal error: " for a fatal signal.
const char* FatalSignalDescription(int signal);

// The kernel's identifier of the calling thread (async-signal-safe).
uint64_t CurrentThreadId();

// The address of the instruction that a signal interrupted, from the handler's context
// argument (async-signal-safe).
const void* InterruptedAddress(const void* signal_context);

}  // namespace vantlib::crash
