#include "vantlib/crash/process_platform.h"

#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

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
      {"", temp.path()},
      {"tool", ""},  // relative, and no working directory to start from
      {temp.Path("missing"), ""},
      {temp.Path("dangling"), ""},
      {temp.path(), ""},  // a directory
      {temp.Path("tool/x"), ""},
  };
  for (const Case& c : cases) {
    Expected<std::string> result = ResolveExecutablePath(c.started, c.working_dir);
    EXPECT_EQ(result.err.message(), "cannot find executable path") << c.started;
    EXPECT_EQ(result.value, "") << c.started;
  }
}

}  // namespace
}  // namespace vantlib::crash
