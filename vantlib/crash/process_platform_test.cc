#include "vantlib/crash/process_platform.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/temp_dir.h"

namespace vantlib::crash {
namespace {

// A program file reached through a file link, a directory link and dot segments.
TEST(ResolveExecutablePathTest, LinksAndRelativePathsLeadToTheProgramFile) {
  corvanta::testing::TempDir temp;
  temp.WriteFile("real/bin/tool", "#!/bin/sh\n", 0755);
  ASSERT_EQ(::symlink("real/bin/tool", temp.Path("tool-link").c_str()), 0);
  ASSERT_EQ(::symlink("real/bin", temp.Path("bin-link").c_str()), 0);
  ASSERT_EQ(::symlink("real", temp.Path("real-link").c_str()), 0);
  const std::string program = std::filesystem::canonical(temp.path()).string() + "/real/bin/tool";

  struct Case {
    std::string started;
    std::string working_dir;
  };
  const Case cases[] = {
      {temp.Path("tool-link"), ""},
      {temp.Path("bin-link/tool"), "/"},
      {temp.Path("real/bin/../bin/./tool"), ""},
      {"tool-link", temp.path()},
      {"bin-link/tool", temp.path()},
      {"./real-link/bin/tool", temp.path()},
      {"../real/bin/tool", temp.Path("real-link")},
  };
  for (const Case& c : cases) {
    Expected<std::string> result = ResolveExecutablePath(c.started, c.working_dir);
    EXPECT_FALSE(result.err) << c.started << ": " << result.err.message();
    EXPECT_EQ(result.value, program) << c.started << " in " << c.working_dir;
  }
}

TEST(ResolveExecutablePathTest, NoProgramFileIsAnError) {
  corvanta::testing::TempDir temp;
  temp.WriteFile("tool", "");
  ASSERT_EQ(::symlink("missing", temp.Path("dangling").c_str()), 0);
  struct Case {
    std::string started;
    std::string working_dir;
  };
  const Case cases[] = {
      {"", temp.path()},          {"tool", ""},  // relative, and no working directory to start from
      {temp.Path("missing"), ""}, {temp.Path("dangling"), ""},
      {temp.path(), ""},  // a directory
      {temp.Path("tool/x"), ""},
  };
  for (const Case& c : cases) {
    Expected<std::string> result = ResolveExecutablePath(c.started, c.working_dir);
    EXPECT_EQ(result.err.message(), "cannot find executable path") << c.started;
    EXPECT_EQ(result.value, "") << c.started;
  }
}

// The crash monitor trusts its channel only when the process at its other end, the one that
// made the pair, is its parent.
TEST(SocketPeerProcessTest, APairNamesTheProcessThatMadeIt) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  Expected<pid_t> peer = SocketPeerProcess(pair[1]);
  EXPECT_FALSE(peer.err) << peer.err.message();
  EXPECT_EQ(peer.value, ::getpid());
  ::close(pair[0]);
  ::close(pair[1]);

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  EXPECT_TRUE(SocketPeerProcess(fds[0]).err);  // no socket
  ::close(fds[0]);
  ::close(fds[1]);
  int lone = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(lone, 0);
  EXPECT_TRUE(SocketPeerProcess(lone).err);  // never connected
  ::close(lone);
}

}  // namespace
}  // namespace vantlib::crash
