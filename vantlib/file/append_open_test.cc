#include "vantlib/file/append_open.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "tests/support/temp_dir.h"

namespace vantlib::file {
namespace {

using corvanta::testing::ReadFileText;
using corvanta::testing::TempDir;

// Unprivileged accounts that need not exist: only their numbers go on the files.
constexpr uid_t kOtherUser = 65534;
constexpr uid_t kThirdUser = 65533;

// What a run writes into whatever it opened.
constexpr std::string_view kTranscript = "transcript\n";

// A directory others can write to, as /tmp, and beside it files of the account the test runs
// as that a planted name might point at.
class AppendOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Mkdir("shared", 01777);
    Mkdir("private", 0700);
    victim_ = dir_.WriteFile("private/victim", "secret\n", 0600);
  }

  std::string Mkdir(const std::string& name, mode_t mode, uid_t owner = ::geteuid()) {
    std::string path = dir_.Path(name);
    std::filesystem::create_directories(path);
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    EXPECT_EQ(::chown(path.c_str(), owner, static_cast<gid_t>(-1)), 0);
    return path;
  }
  void Symlink(const std::string& target, const std::string& name, uid_t owner) {
    ASSERT_EQ(::symlink(target.c_str(), dir_.Path(name).c_str()), 0);
    ASSERT_EQ(::lchown(dir_.Path(name).c_str(), owner, static_cast<gid_t>(-1)), 0);
  }
  void Give(const std::string& name, uid_t owner) {
    ASSERT_EQ(::chown(dir_.Path(name).c_str(), owner, static_cast<gid_t>(-1)), 0);
  }

  // Opens `name` for a run and writes the transcript when that succeeds.
  Error Append(const std::string& name) {
    OpenResult opened = OpenForAppend(dir_.Path(name), 0666);
    if (opened.err) {
      EXPECT_FALSE(opened.file || opened.closer);
      return opened.err;
    }
    EXPECT_EQ(opened.file->Write(kTranscript).n, kTranscript.size());
    EXPECT_FALSE(Close(*opened.file));
    return {};
  }

  TempDir dir_;
  std::string victim_;
};

TEST_F(AppendOpenTest, PlantedNamesInASharedDirectoryAreRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "files of another user can only be made by root";
  struct Case {
    std::string name;
    std::function<void()> plant;  // puts something at shared/x.log
    const Error& cause;
  };
  const std::vector<Case> cases = {
      {"link to a file of the user running it", [&] { Symlink(victim_, "shared/x.log", kOtherUser); },
       ErrForeignSymlink()},
      {"dangling link to where the user running it can create files",
       [&] { Symlink(dir_.Path("private/planted"), "shared/x.log", kOtherUser); }, ErrForeignSymlink()},
      {"file of another user",
       [&] {
         dir_.WriteFile("shared/x.log", "theirs\n");
         Give("shared/x.log", kOtherUser);
       },
       ErrForeignFile()},
      // Owned by the user running it, as the file it leads to.
      {"hard link to a file of the user running it",
       [&] { ASSERT_EQ(::link(victim_.c_str(), dir_.Path("shared/x.log").c_str()), 0); }, ErrHardLinked()},
      // The directory owner's names are trusted, still not a third user's.
      {"file of a third user in another user's directory",
       [&] {
         Give("shared", kOtherUser);
         dir_.WriteFile("shared/x.log", "theirs\n");
         Give("shared/x.log", kThirdUser);
       },
       ErrForeignFile()},
      {"link of a third user in another user's directory",
       [&] {
         Give("shared", kOtherUser);
         Symlink(victim_, "shared/x.log", kThirdUser);
       },
       ErrForeignSymlink()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_.Path("shared/x.log"));
    Give("shared", ::geteuid());
    c.plant();
    std::string before = ReadFileText(dir_.Path("shared/x.log"));
    Error err = Append("shared/x.log");
    EXPECT_TRUE(err.Is(c.cause)) << err.message();
    EXPECT_EQ(err.message(), "unable to open " + dir_.Path("shared/x.log") + ": " + c.cause.message());
    EXPECT_EQ(ReadFileText(victim_), "secret\n");
    EXPECT_EQ(ReadFileText(dir_.Path("shared/x.log")), before);
    EXPECT_FALSE(std::filesystem::exists(dir_.Path("private/planted")));
  }
}

TEST_F(AppendOpenTest, TrustedNamesAreAppendedTo) {
  if (::geteuid() != 0) GTEST_SKIP() << "files of another user can only be made by root";
  const std::string target = dir_.Path("private/log");
  struct Case {
    std::string name;
    std::function<void()> plant;
    std::string at;       // the name opened
    std::string written;  // the file that receives the transcript
  };
  const std::vector<Case> cases = {
      {"nothing there yet", [] {}, "shared/x.log", "shared/x.log"},
      {"own file", [&] { dir_.WriteFile("shared/x.log", "old\n"); }, "shared/x.log", "shared/x.log"},
      {"own link", [&] { Symlink(target, "shared/x.log", ::geteuid()); }, "shared/x.log", "private/log"},
      {"link of the directory's owner",
       [&] {
         Give("shared", kOtherUser);
         Symlink(target, "shared/x.log", kOtherUser);
       },
       "shared/x.log", "private/log"},
      {"file of the directory's owner",
       [&] {
         Give("shared", kOtherUser);
         dir_.WriteFile("shared/x.log", "old\n");
         Give("shared/x.log", kOtherUser);
       },
       "shared/x.log", "shared/x.log"},
      // Run under sudo in the user's own directory: the user's link leads where they chose.
      {"another user's link in that user's own directory",
       [&] {
         Mkdir("home", 0755, kOtherUser);
         Symlink(target, "home/x.log", kOtherUser);
       },
       "home/x.log", "private/log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_.Path("shared/x.log"));
    Mkdir("shared", 01777);
    dir_.WriteFile("private/log", "old\n");
    c.plant();
    std::string before = ReadFileText(dir_.Path(c.written));
    EXPECT_FALSE(Append(c.at));
    EXPECT_EQ(ReadFileText(dir_.Path(c.written)), before + std::string(kTranscript));
  }
}

// Refusals that hold in every directory, and what ordinary use keeps.
TEST_F(AppendOpenTest, OnlyARegularFileWithOneNameIsOpened) {
  std::string target = dir_.WriteFile("private/log", "old\n");
  ASSERT_EQ(::symlink(target.c_str(), dir_.Path("link.log").c_str()), 0);
  ASSERT_EQ(::symlink(dir_.Path("private/made").c_str(), dir_.Path("dangling.log").c_str()), 0);
  ASSERT_EQ(::link(victim_.c_str(), dir_.Path("hard.log").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir_.Path("fifo.log").c_str(), 0666), 0);
  ASSERT_EQ(::mkfifo(dir_.Path("read-fifo.log").c_str(), 0666), 0);
  std::filesystem::create_directory(dir_.Path("dir.log"));
  // Another user's end of the pipe: it must see no writer and no byte.
  int reader = ::open(dir_.Path("read-fifo.log").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);

  struct Case {
    std::string name;
    std::string refused;  // the cause, empty when the open succeeds
  } cases[] = {
      {"link.log", ""},
      {"dangling.log", ""},  // the user's own link creates its target, as open(2) does
      {"hard.log", "file has more than one hard link"},
      {"fifo.log", "not a regular file"},  // nobody reads: the open must not wait for a reader
      {"read-fifo.log", "not a regular file"},
      {"dir.log", "is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Error err = Append(c.name);
    EXPECT_EQ(err ? err.message() : "", c.refused.empty() ? "" : "unable to open " + dir_.Path(c.name) + ": " + c.refused);
  }
  EXPECT_EQ(ReadFileText(target), "old\n" + std::string(kTranscript));
  EXPECT_EQ(ReadFileText(dir_.Path("private/made")), kTranscript);
  EXPECT_EQ(ReadFileText(victim_), "secret\n");
  char byte;
  EXPECT_EQ(::read(reader, &byte, 1), 0);  // end of file: closed again, nothing written
  ::close(reader);

  OpenResult device = OpenForAppend("/dev/null", 0666);
  EXPECT_TRUE(device.err.Is(ErrNotRegularFile()));
}

TEST_F(AppendOpenTest, NewFileTakesTheModeUnderTheUmaskAndWritesDoNotBlockOnAppend) {
  mode_t old_mask = ::umask(022);
  OpenResult opened = OpenForAppend(dir_.Path("fresh.log"), 0666);
  ::umask(old_mask);
  ASSERT_FALSE(opened.err);
  struct stat st {};
  ASSERT_EQ(::stat(dir_.Path("fresh.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  int flags = ::fcntl(opened.file->fd(), F_GETFL);
  EXPECT_EQ(flags & O_NONBLOCK, 0);
  EXPECT_NE(flags & O_APPEND, 0);
  EXPECT_EQ(flags & O_ACCMODE, O_RDWR);
  EXPECT_NE(::fcntl(opened.file->fd(), F_GETFD) & FD_CLOEXEC, 0);
  opened.closer();

  // An existing file keeps its content; a relative name is reported as given.
  dir_.WriteFile("old.log", "first run\n");
  auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  OpenResult again = OpenForAppend("old.log", 0666);
  OpenResult missing = OpenForAppend("nowhere/x.log", 0666);
  OpenResult empty = OpenForAppend("", 0666);
  std::filesystem::current_path(cwd);
  ASSERT_FALSE(again.err);
  EXPECT_EQ(again.file->path(), "old.log");
  EXPECT_EQ(again.file->Write("second run\n").n, 11u);
  again.closer();
  EXPECT_EQ(ReadFileText(dir_.Path("old.log")), "first run\nsecond run\n");
  EXPECT_EQ(missing.err.message(), "unable to open nowhere/x.log: no such file or directory");
  EXPECT_TRUE(missing.err.IsNotExist());
  EXPECT_EQ(empty.err.message(), "unable to open : no such file or directory");
}

}  // namespace
}  // namespace vantlib::file
