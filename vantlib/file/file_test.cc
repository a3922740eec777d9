/*
 * Runs the file functions against real files and checks contents, permission bits, exact error
 * texts and what the closer prints to stderr. The umask, the working directory and stderr belong
 * to the whole process, so a test that changes one puts it back before its next fatal assertion,
 * which would otherwise return early and leave the change to later tests.
 */
#include "vantlib/file/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/temp_dir.h"

namespace vantlib::file {
namespace {

using corvanta::testing::ReadFileText;
using corvanta::testing::TempDir;

constexpr int kAppendFlags = O_RDWR | O_APPEND | O_CREAT;

class FileTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so tests that reuse a name such as "x.log"
  // don't share a TempDir.
  TempDir dir_;
};

TEST_F(FileTest, AppendModeKeepsOldContentAndWritesAtTheEnd) {
  std::string path = dir_.WriteFile("diag.log", "old line\n");
  OpenResult opened = Open(path, kAppendFlags, 0666);
  ASSERT_FALSE(opened.err);
  ASSERT_TRUE(opened.file && opened.closer);
  EXPECT_EQ(opened.file->path(), path);
  // The count covers this call alone: the 9 bytes of "new line\n", not the 18 then in the file.
  EXPECT_EQ(opened.file->Write("new line\n").n, 9u);
  EXPECT_FALSE(Close(*opened.file));
  EXPECT_EQ(ReadFileText(path), "old line\nnew line\n");
}

TEST_F(FileTest, CreatesMissingFileWithModeUnderUmask) {
  // A fixed mask makes the expected mode independent of the caller's environment: 0666 with the
  // 022 bits removed is 0644.
  mode_t old_mask = ::umask(022);
  OpenResult opened = Open(dir_.Path("fresh.log"), kAppendFlags, 0666);
  ::umask(old_mask);
  ASSERT_FALSE(opened.err);
  struct stat st;
  ASSERT_EQ(::stat(dir_.Path("fresh.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // Not inherited by programs the tool runs later.
  EXPECT_NE(::fcntl(opened.file->fd(), F_GETFD) & FD_CLOEXEC, 0);
  opened.closer();
}

TEST_F(FileTest, OpenFailuresCarryThePathAndSystemText) {
  std::filesystem::create_directory(dir_.Path("a-directory"));
  struct Case {
    std::string path;
    int flag;
    std::string reason;
    bool not_exist;
  } cases[] = {
      {.path = dir_.Path("missing/parent/x.log"),
       .flag = kAppendFlags,
       .reason = "no such file or directory",
       .not_exist = true},
      {.path = dir_.Path("missing.plist"),
       .flag = O_RDONLY,
       .reason = "no such file or directory",
       .not_exist = true},
      {.path = dir_.Path("a-directory"), .flag = kAppendFlags, .reason = "is a directory", .not_exist = false},
      {.path = "", .flag = O_RDONLY, .reason = "no such file or directory", .not_exist = true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The mode counts only when O_CREAT may create a file, so the read-only cases pass 0.
    OpenResult opened = Open(c.path, c.flag, c.flag == O_RDONLY ? 0 : 0666);
    EXPECT_EQ(opened.err.message(), "unable to open " + c.path + ": " + c.reason);
    EXPECT_EQ(opened.err.IsNotExist(), c.not_exist);
    EXPECT_FALSE(opened.file);
    EXPECT_FALSE(opened.closer);
  }
}

TEST_F(FileTest, ReadAllReadsTheWholeFile) {
  // With the tail this is 100003 bytes, or six full 16384-byte buffers and 1699 more, so ReadAll
  // has to join several reads. The differing tail shows up a lost or misplaced last piece.
  std::string content(100000, 'x');
  content += "end";
  OpenResult opened = Open(dir_.WriteFile("config.plist", content), O_RDONLY, 0);
  ASSERT_FALSE(opened.err);
  Expected<std::string> read = opened.file->ReadAll();
  EXPECT_FALSE(read.err);
  EXPECT_EQ(read.value, content);
  opened.closer();
}

TEST_F(FileTest, ReadAllStopsPastItsLimit) {
  // An endless source: only the limit ends the read.
  for (size_t limit : {size_t{0}, size_t{1000}, size_t{100000}}) {
    // Limits 0 and 1000 are passed by the first full buffer. For 100000, six full buffers give
    // 98304 bytes, and the seventh exceeds the 1696 left.
    OpenResult opened = Open("/dev/zero", O_RDONLY, 0);
    ASSERT_FALSE(opened.err);
    Expected<std::string> read = opened.file->ReadAll(limit);
    EXPECT_EQ(read.err.message(), "larger than " + std::to_string(limit) + " bytes");
    // Bytes gathered before the limit was passed must not come back beside the error.
    EXPECT_EQ(read.value, "");
    opened.closer();
  }
  // The limit is inclusive: exactly 1000 bytes still succeed.
  OpenResult exact = Open(dir_.WriteFile("exact", std::string(1000, 'x')), O_RDONLY, 0);
  ASSERT_FALSE(exact.err);
  EXPECT_EQ(exact.file->ReadAll(1000).value.size(), 1000u);
  exact.closer();
}

TEST_F(FileTest, SecondCloseFailsWithFileAlreadyClosed) {
  OpenResult opened = Open(dir_.Path("x.log"), kAppendFlags, 0666);
  ASSERT_FALSE(opened.err);
  EXPECT_FALSE(Close(*opened.file));
  Error again = Close(*opened.file);
  EXPECT_EQ(again.message(), "unable to close " + dir_.Path("x.log") + ": file already closed");
  // The sentinel must be found through the "unable to close" wrapping, while Write returns it
  // unwrapped.
  EXPECT_TRUE(again.Is(ErrFileClosed()));
  EXPECT_TRUE(opened.file->Write("late").err.Is(ErrFileClosed()));
}

TEST_F(FileTest, CloserWarnsOnlyWhenTheCloseFails) {
  OpenResult opened = Open(dir_.Path("x.log"), kAppendFlags, 0666);
  ASSERT_FALSE(opened.err);
  ::testing::internal::CaptureStderr();
  opened.closer();
  std::string first = ::testing::internal::GetCapturedStderr();
  ::testing::internal::CaptureStderr();
  // The closer still holds the File, whose descriptor is now -1, so this call reaches the warning
  // without a second system close.
  opened.closer();
  std::string second = ::testing::internal::GetCapturedStderr();
  // Close logs a trace line too, so this also needs trace output to stay off stderr.
  EXPECT_EQ(first, "");
  EXPECT_EQ(second.rfind("{\"level\":\"warn\",\"time\":\"", 0), 0u) << second;
  std::string message_end = "\"message\":\"unable to close " + dir_.Path("x.log") + ": file already closed\"}\n";
  // The time in the middle varies, so only the head and tail are compared. This check keeps the
  // subtraction below from wrapping.
  ASSERT_GE(second.size(), message_end.size());
  EXPECT_EQ(second.substr(second.size() - message_end.size()), message_end);
  EXPECT_EQ(std::count(second.begin(), second.end(), '\n'), 1);
}

TEST_F(FileTest, RelativePathIsReportedAsGiven) {
  auto old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  std::filesystem::create_directory("logs");
  OpenResult opened = Open("logs/x.log", kAppendFlags, 0666);
  OpenResult missing = Open("nowhere/x.log", kAppendFlags, 0666);
  // Both opens had to run inside the temporary directory. The later closes work on the descriptor
  // and use the path only as text, so they don't depend on it.
  std::filesystem::current_path(old_cwd);
  ASSERT_FALSE(opened.err);
  EXPECT_EQ(opened.file->path(), "logs/x.log");
  EXPECT_FALSE(Close(*opened.file));
  EXPECT_EQ(Close(*opened.file).message(), "unable to close logs/x.log: file already closed");
  EXPECT_EQ(missing.err.message(), "unable to open nowhere/x.log: no such file or directory");
}

}  // namespace
}  // namespace vantlib::file
