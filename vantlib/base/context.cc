/*
 * Carries cancellation, deadlines and wait reports through a tree of contexts that share their
 * state by pointer. Deriving a child copies down the earlier deadline and the observer, and lists
 * the child with its parent. Cancelling marks a state, wakes its sleepers and pollers, runs its
 * callbacks and then goes on to its children. A passed deadline marks nothing: each query compares
 * it with the clock. Each state has its own mutex, which is released before callbacks, observers
 * or children's cancellation run.
 */
#include "vantlib/base/context.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include "vantlib/base/pipe.h"

namespace vantlib {

const Error& ErrCanceled() {
  // Error::Is compares identity, so every caller must get this one object; a second error with the
  // same text would not match.
  static const Error error = Error::Sentinel("context canceled");
  return error;
}

const Error& ErrDeadlineExceeded() {
  static const Error error = Error::Sentinel("context deadline exceeded");
  return error;
}

struct Context::State {
  std::mutex mutex;
  std::condition_variable cv;
  // Holds a cancellation only. An expired deadline is never stored here, so it neither runs
  // callbacks nor makes the cancel pipe readable.
  Error err;  // set once on cancellation
  std::optional<Clock::time_point> deadline;
  // Weak, so a parent does not keep its dropped children alive.
  std::vector<std::weak_ptr<State>> children;
  std::map<uint64_t, std::function<void()>> callbacks;
  uint64_t next_callback = 1;
  Pipe cancel_pipe;  // opened by the first CancelFd; readable once cancelled
  // Set before the state is shared and never changed, so it is read without the lock.
  std::shared_ptr<WaitObserver> observer;

  // The first reason stays and later calls return at once. Callbacks and children are moved out
  // under the lock but run after it is released, so a callback can call Err() or OnCancel() on
  // this same context without locking the mutex twice.
  void Cancel(const Error& reason) {
    std::vector<std::function<void()>> to_run;
    std::vector<std::shared_ptr<State>> to_cancel;
    {
      std::lock_guard lock(mutex);
      if (err) return;
      err = reason;
      for (auto& [id, fn] : callbacks) to_run.push_back(std::move(fn));
      callbacks.clear();
      for (auto& weak : children) {
        if (auto child = weak.lock()) to_cancel.push_back(std::move(child));
      }
      children.clear();
      if (cancel_pipe.write.get() >= 0) {
        char byte = 1;
        // Nothing here reads the byte back, so the descriptor stays readable for every later poll.
        [[maybe_unused]] ssize_t n = ::write(cancel_pipe.write.get(), &byte, 1);
      }
    }
    cv.notify_all();
    for (auto& fn : to_run) fn();
    for (auto& child : to_cancel) child->Cancel(reason);
  }
};

struct Context::Registration::Impl {
  std::weak_ptr<State> state;
  uint64_t id = 0;
};

Context::Registration::Registration(Registration&&) noexcept = default;
Context::Registration& Context::Registration::operator=(Registration&&) noexcept = default;

Context::Registration::~Registration() {
  if (!impl_) return;
  if (auto state = impl_->state.lock()) {
    std::lock_guard lock(state->mutex);
    // Once Cancel has cleared the map the id is gone and this erases nothing.
    state->callbacks.erase(impl_->id);
  }
}

Context Context::Background() { return Context(std::make_shared<State>()); }

Context Context::Derive(const Context& parent, std::optional<Clock::time_point> deadline,
                        std::shared_ptr<WaitObserver> observer) {
  auto child = std::make_shared<State>();
  child->observer = observer ? std::move(observer) : parent.state_->observer;
  Error inherited;
  {
    // The check for an ended parent and the listing of the child share one lock. A concurrent
    // Cancel therefore either is seen here as err or finds the child in the list.
    std::lock_guard lock(parent.state_->mutex);
    auto parent_deadline = parent.state_->deadline;
    if (parent_deadline && (!deadline || *parent_deadline < *deadline)) deadline = parent_deadline;
    child->deadline = deadline;
    if (parent.state_->err) {
      inherited = parent.state_->err;
    } else {
      auto& list = parent.state_->children;
      // Without this, a long-lived parent would gather a dead entry for each short-lived child.
      std::erase_if(list, [](const std::weak_ptr<State>& w) { return w.expired(); });
      list.push_back(child);
    }
  }
  if (inherited) child->Cancel(inherited);
  return Context(child);
}

ScopedContext Context::WithCancel(const Context& parent) { return ScopedContext(Derive(parent, std::nullopt)); }

ScopedContext Context::WithTimeout(const Context& parent, Clock::duration limit) {
  return ScopedContext(Derive(parent, Clock::now() + limit));
}

ScopedContext& ScopedContext::operator=(ScopedContext&& other) noexcept {
  if (this != &other) {
    // The context held so far has to end before its state is replaced, as no destructor will see
    // it again. The move leaves `other` without a state, so its own destructor cancels nothing.
    Cancel();
    Context::operator=(std::move(other));
  }
  return *this;
}

void ScopedContext::Cancel() const {
  if (state_) state_->Cancel(ErrCanceled());  // none once moved from
}

Context Context::WithObserver(const Context& parent, std::shared_ptr<WaitObserver> observer) {
  // The child is only registered with its parent (to hear of its cancellation); once it is
  // dropped the parent forgets it, so it needs no release.
  return Derive(parent, std::nullopt, std::move(observer));
}

Error Context::Err() const {
  std::lock_guard lock(state_->mutex);
  // Cancellation is tested first, so a context cancelled before its deadline keeps reporting that
  // after the deadline passes.
  if (state_->err) return state_->err;
  if (state_->deadline && Clock::now() >= *state_->deadline) return ErrDeadlineExceeded();
  return Error();
}

std::optional<Context::Clock::time_point> Context::Deadline() const {
  std::lock_guard lock(state_->mutex);
  return state_->deadline;
}

bool Context::Sleep(Clock::duration duration) const {
  const auto until = Clock::now() + duration;
  std::unique_lock lock(state_->mutex);
  // A deadline that falls exactly on the end of the sleep counts as the context ending, and the
  // result is false.
  const bool deadline_first = state_->deadline && *state_->deadline <= until;
  const auto end = deadline_first ? *state_->deadline : until;
  for (;;) {
    // An observer hears from the wait in between.
    auto wake = state_->observer ? std::min(end, Clock::now() + kWaitReportInterval) : end;
    if (state_->cv.wait_until(lock, wake, [&] { return static_cast<bool>(state_->err); })) return false;
    if (Clock::now() >= end) return !deadline_first;
    // The observer may itself cancel this context, which takes the same mutex. A cancellation in
    // this gap is not lost, since wait_until tests err before it blocks.
    lock.unlock();
    ReportWait();
    lock.lock();
  }
}

void Context::ReportWait(std::string_view output) const {
  if (!state_->observer) return;
  try {
    state_->observer->Waiting(output);
  } catch (...) {
    // Showing progress must never break the wait.
  }
}

std::chrono::milliseconds Context::PollTimeout(std::chrono::milliseconds cap) const {
  std::lock_guard lock(state_->mutex);
  if (state_->err) return std::chrono::milliseconds::zero();
  if (!state_->deadline) return cap;
  auto left = *state_->deadline - Clock::now();
  if (left <= Clock::duration::zero()) return std::chrono::milliseconds::zero();
  // Rounding down would turn 0.4 ms left into 0, and a poll loop would spin until the deadline;
  // rounding up gives 1 ms.
  return std::min(std::chrono::ceil<std::chrono::milliseconds>(left), cap);
}

int Context::CancelFd() const {
  std::lock_guard lock(state_->mutex);
  Pipe& pipe = state_->cancel_pipe;
  if (pipe.read.get() < 0) {
    Pipe opened;
    // Opening into a local leaves the state's pipe unset on failure, so the caller gets -1 and a
    // later call tries again.
    if (OpenSelfPipe(opened) != 0) return -1;
    pipe = std::move(opened);
    // Cancel found no pipe to write to if it ran earlier, so the byte is written now.
    if (state_->err) {
      char byte = 1;
      [[maybe_unused]] ssize_t n = ::write(pipe.write.get(), &byte, 1);
    }
  }
  return pipe.read.get();
}

Context::Registration Context::OnCancel(std::function<void()> fn) const {
  Registration registration;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->err) {
      uint64_t id = state_->next_callback++;
      state_->callbacks.emplace(id, std::move(fn));
      registration.impl_ = std::make_unique<Registration::Impl>(Registration::Impl{state_, id});
      return registration;
    }
  }
  // Already cancelled: `fn` runs on the calling thread, outside the lock, and the registration
  // returned is empty.
  fn();
  return registration;
}

}  // namespace vantlib
