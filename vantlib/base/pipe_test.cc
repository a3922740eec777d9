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

}  // namespace
}  // namespace vantlib
