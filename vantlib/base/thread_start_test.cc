#include "vantlib/base/thread_start.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <vector>

namespace vantlib {
namespace {

stack_t CurrentSignalStack() {
  stack_t current{};
  EXPECT_EQ(::sigaltstack(nullptr, &current), 0);
  return current;
}

TEST(StartThreadTest, BodyRunsOnAThreadWithAnAlternateSignalStack) {
  stack_t seen{};
  seen.ss_flags = SS_DISABLE;
  bool ran = false;
  StartThread([&] {
    ran = true;
    seen = CurrentSignalStack();
  }).join();
  EXPECT_TRUE(ran);
  EXPECT_EQ(seen.ss_flags & SS_DISABLE, 0);
  EXPECT_NE(seen.ss_sp, nullptr);
  EXPECT_GE(seen.ss_size, static_cast<size_t>(MINSIGSTKSZ));
}

// Run on plain threads: the guard installs a stack where there is none, takes it away again
// at its end, and leaves one the thread already had alone.
TEST(ThreadSignalStackTest, InstallsOnlyWhereThereIsNoneAndRemovesOnlyItsOwn) {
  std::thread([] {
    stack_t before = CurrentSignalStack();
    if ((before.ss_flags & SS_DISABLE) == 0) GTEST_SKIP() << "the runtime gives every thread a signal stack";
    {
      ThreadSignalStack guard;
      stack_t during = CurrentSignalStack();
      EXPECT_EQ(during.ss_flags & SS_DISABLE, 0);
      // The stack is usable memory.
      static_cast<volatile char*>(during.ss_sp)[0] = 1;
      static_cast<volatile char*>(during.ss_sp)[during.ss_size - 1] = 1;
    }
    EXPECT_NE(CurrentSignalStack().ss_flags & SS_DISABLE, 0);
  }).join();

  std::thread([] {
    std::vector<char> own(256 * 1024);
    stack_t stack{};
    stack.ss_sp = own.data();
    stack.ss_size = own.size();
    ASSERT_EQ(::sigaltstack(&stack, nullptr), 0);
    {
      ThreadSignalStack guard;
      EXPECT_EQ(CurrentSignalStack().ss_sp, own.data());
    }
    stack_t after = CurrentSignalStack();
    EXPECT_EQ(after.ss_flags & SS_DISABLE, 0);
    EXPECT_EQ(after.ss_sp, own.data());
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
  }).join();
}

}  // namespace
}  // namespace vantlib
