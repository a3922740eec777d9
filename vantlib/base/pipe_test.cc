#include "vantlib/base/pipe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace vantlib {
namespace {

// Both ends close on exec: a child that inherited the write end would keep the reader from
// ever seeing the end of its output.
TEST(PipeTest, EndsCloseOnExecAndReadsStopAtTheEnd) {
  Pipe pipe;
  ASSERT_EQ(OpenPipe(pipe), 0);
  for (int fd : {pipe.read.get(), pipe.write.get()}) {
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << fd;
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << fd;
  }
  ASSERT_EQ(SetNonBlocking(pipe.read.get()), 0);

  std::string out;
  EXPECT_TRUE(ReadAvailable(pipe.read.get(), out));  // nothing yet, more may come
  ASSERT_EQ(::write(pipe.write.get(), "abc", 3), 3);
  EXPECT_TRUE(ReadAvailable(pipe.read.get(), out));
  EXPECT_EQ(out, "abc");
  pipe.write.reset();
  EXPECT_FALSE(ReadAvailable(pipe.read.get(), out));  // the end
  EXPECT_EQ(out, "abc");
}

TEST(PipeTest, SelfPipeNeverWaits) {
  Pipe pipe;
  ASSERT_EQ(OpenSelfPipe(pipe), 0);
  for (int fd : {pipe.read.get(), pipe.write.get()}) {
    EXPECT_NE(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << fd;
  }
}

// What was written and not yet read, seen from either end: the crash monitor's application
// asks at its write end.
TEST(PipeTest, BacklogCountsUnreadBytesAtEitherEnd) {
  Pipe pipe;
  ASSERT_EQ(OpenPipe(pipe), 0);
  for (int fd : {pipe.read.get(), pipe.write.get()}) EXPECT_EQ(PipeBacklog(fd).value, 0u) << fd;
  ASSERT_EQ(::write(pipe.write.get(), "hello", 5), 5);
  for (int fd : {pipe.read.get(), pipe.write.get()}) {
    Expected<size_t> backlog = PipeBacklog(fd);
    EXPECT_FALSE(backlog.err) << fd;
    EXPECT_EQ(backlog.value, 5u) << fd;
  }
  char got[3];
  ASSERT_EQ(::read(pipe.read.get(), got, sizeof got), 3);
  EXPECT_EQ(PipeBacklog(pipe.write.get()).value, 2u);
}

}  // namespace
}  // namespace vantlib
