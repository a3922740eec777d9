#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "vantlib/base/error.h"

namespace vantlib {

// Errors a context reports once it has ended.
const Error& ErrCanceled();          // "context canceled"
const Error& ErrDeadlineExceeded();  // "context deadline exceeded"

// Hears from waits that are still going, so whoever started them can show progress. Waits on
// a context that carries one (a transfer, a child process, a name lookup, Sleep) call it on
// the waiting thread at least every kWaitReportInterval, often more; it keeps itself cheap.
class WaitObserver {
 public:
  virtual ~WaitObserver() = default;
  // `output`: what the awaited child process has written so far; empty for other waits.
  virtual void Waiting(std::string_view output) = 0;
};

inline constexpr std::chrono::milliseconds kWaitReportInterval{1000};

// A cancellation context with an optional deadline. Copies share one state. Children end
// when their parent ends; a child's deadline is never later than its parent's.
//
// Cancellation (explicit, or inherited from a parent) is pushed to waiters: Sleep returns,
// CancelFd becomes readable and OnCancel callbacks run. A deadline is observed lazily:
// Err() reports it once passed, Sleep wakes at it, and poll loops bound their waits with
// PollTimeout so they notice it in time.
class ScopedContext;

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  // The root context: never cancelled, no deadline.
  static Context Background();
  // Children that end with `parent`, when cancelled, and at the end of their scope.
  static ScopedContext WithCancel(const Context& parent);
  static ScopedContext WithTimeout(const Context& parent, Clock::duration limit);
  // A child that ends with `parent` and reports its waits, and those of its own children,
  // to `observer`. There is nothing to release.
  static Context WithObserver(const Context& parent, std::shared_ptr<WaitObserver> observer);

  // No error while the context is live; ErrCanceled() or ErrDeadlineExceeded() after.
  Error Err() const;
  bool Done() const { return static_cast<bool>(Err()); }
  std::optional<Clock::time_point> Deadline() const;

  // Waits `duration`; true when it passed, false when the context ended first.
  bool Sleep(Clock::duration duration) const;

  // Tells the observer, if the context has one, that a wait on it goes on. Exceptions from
  // the observer stop here.
  void ReportWait(std::string_view output = {}) const;

  // How long a poll loop may wait: `cap`, shortened to reach the deadline (rounded up to
  // whole milliseconds); zero once the context has ended.
  std::chrono::milliseconds PollTimeout(std::chrono::milliseconds cap) const;

  // A descriptor that becomes readable when the context is cancelled. Owned by the context.
  int CancelFd() const;

  // Runs `fn` once when the context is cancelled (at once if it already is). Destroying the
  // registration removes the callback; it must not be destroyed from inside the callback.
  class Registration {
   public:
    Registration() = default;
    Registration(Registration&&) noexcept;
    Registration& operator=(Registration&&) noexcept;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration();

   private:
    friend class Context;
    struct Impl;
    std::unique_ptr<Impl> impl_;
  };
  [[nodiscard]] Registration OnCancel(std::function<void()> fn) const;

  struct State;

 private:
  friend class ScopedContext;
  explicit Context(std::shared_ptr<State> state) : state_(std::move(state)) {}
  static Context Derive(const Context& parent, std::optional<Clock::time_point> deadline,
                        std::shared_ptr<WaitObserver> observer = nullptr);
  std::shared_ptr<State> state_;
};

// A derived context that is cancelled when its scope ends, so that it is released on every
// path out of the code that made it. Movable, not copyable; a Context copied from it lives on,
// cancelled.
class ScopedContext : public Context {
 public:
  ~ScopedContext() { Cancel(); }
  ScopedContext(ScopedContext&&) noexcept = default;
  ScopedContext& operator=(ScopedContext&& other) noexcept;
  ScopedContext(const ScopedContext&) = delete;
  ScopedContext& operator=(const ScopedContext&) = delete;

  // Cancels the context and its children; cancelling again does nothing.
  void Cancel() const;

 private:
  friend class Context;
  explicit ScopedContext(Context ctx) : Context(std::move(ctx)) {}
};

}  // namespace vantlib
