#include "vantlib/file/append_open.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "tests/support/stdout_redirect.h"
#include "tests/support/temp_dir.h"
#include "vantlib/base/pipe.h"

namespace vantlib::file {
namespace {

using corvanta::testing::ReadFileText;
using corvanta::testing::TempDir;

// Unprivileged accounts that need not exist: only their numbers go on the files.
constexpr uid_t kOtherUser = 65534;
constexpr uid_t kThirdUser = 65533;

// What a run writes into whatever it opened.
constexpr std::string_view kTranscript = "transcript\n";

// A directory others can write to, as /tmp, and beside it a directory only the account the
// test runs as may enter, with a file of that account that a planted name might lead to.
class Scene {
 public:
  Scene() {
    Mkdir("shared", 01777);
    Mkdir("private", 0700);
    victim_ = dir_.WriteFile("private/victim", "secret\n", 0600);
  }

  std::string Path(const std::string& name) const { return dir_.Path(name); }
  const std::string& victim() const { return victim_; }

  void Mkdir(const std::string& name, mode_t mode, uid_t owner = ::geteuid()) const {
    std::filesystem::create_directories(Path(name));
    EXPECT_EQ(::chmod(Path(name).c_str(), mode), 0);
    Give(name, owner);
  }
  void Symlink(const std::string& target, const std::string& name, uid_t owner = ::geteuid()) const {
    EXPECT_EQ(::symlink(target.c_str(), Path(name).c_str()), 0);
    EXPECT_EQ(::lchown(Path(name).c_str(), owner, static_cast<gid_t>(-1)), 0);
  }
  void Write(const std::string& name, const std::string& content, uid_t owner = ::geteuid()) const {
    dir_.WriteFile(name, content);
    Give(name, owner);
  }
  void Give(const std::string& name, uid_t owner) const {
    EXPECT_EQ(::lchown(Path(name).c_str(), owner, static_cast<gid_t>(-1)), 0);
  }
  // A named pipe with a reader that never reads: it shows afterwards what reached it.
  void PipeWithReader(const std::string& name, uid_t owner = ::geteuid()) {
    EXPECT_EQ(::mkfifo(Path(name).c_str(), 0666), 0);
    Give(name, owner);
    reader_.reset(::open(Path(name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    EXPECT_GE(reader_.get(), 0);
  }
  // What reached the pipe's reader.
  std::string PipeText() const {
    std::string text;
    ReadAvailable(reader_.get(), text);
    return text;
  }

  // Opens `name` for a run and writes the transcript when that succeeds.
  Error Append(const std::string& name) const {
    OpenResult opened = OpenForAppend(name.starts_with('/') ? name : Path(name), 0666);
    if (opened.err) {
      EXPECT_FALSE(opened.file || opened.closer);
      return opened.err;
    }
    EXPECT_EQ(opened.file->Write(kTranscript).n, kTranscript.size());
    EXPECT_FALSE(Close(*opened.file));
    return {};
  }

 private:
  TempDir dir_;
  std::string victim_;
  UniqueFd reader_;
};

// The content of a regular file, else nothing: a named pipe is not opened.
std::string Contents(const std::string& path) {
  return std::filesystem::is_regular_file(path) ? ReadFileText(path) : "";
}

// What `body` returns when run as kOtherUser, in a child process: the test's own account is
// root, whom permissions do not stop.
std::string AsOtherUser(const std::function<std::string()>& body) {
  Pipe result;
  if (OpenPipe(result) != 0) return "no pipe";
  pid_t pid = ::fork();
  if (pid == 0) {
    result.read.reset();
    std::string text = ::setgid(kOtherUser) == 0 && ::setuid(kOtherUser) == 0 ? body() : "setuid failed";
    FdWriter(result.write.get()).Write(text);
    ::_exit(0);
  }
  result.write.reset();
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = ::read(result.read.get(), buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return text;
}

// Each way another user can prepare a path so that a run of root writes where that user
// chose; none may let a byte through.
TEST(AppendOpenTest, PathsPreparedByAnotherUserAreRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "files of another user can only be made by root";
  struct Case {
    std::string name;
    std::function<void(Scene&)> plant;
    std::string at;  // the path the run is given
    const Error& cause;
  };
  const std::vector<Case> cases = {
      // The first case: /tmp/corvanta leading into a directory only root may enter.
      {.name = "link of another user to a root-only directory, a new file behind it",
       .plant = [](Scene& s) { s.Symlink(s.Path("private"), "shared/corvanta", kOtherUser); },
       .at = "shared/corvanta/diag.log",
       .cause = ErrForeignSymlink()},
      {.name = "link of another user to a root-only directory, a root file behind it",
       .plant = [](Scene& s) { s.Symlink(s.Path("private"), "shared/corvanta", kOtherUser); },
       .at = "shared/corvanta/victim",
       .cause = ErrForeignSymlink()},
      {.name = "directory of another user in the shared directory, their link to a root file in it",
       .plant =
           [](Scene& s) {
             s.Mkdir("shared/corvanta", 0755, kOtherUser);
             s.Symlink(s.victim(), "shared/corvanta/x.log", kOtherUser);
           },
       .at = "shared/corvanta/x.log",
       .cause = ErrForeignDirectory()},
      {.name = "directory of another user in a world-writable directory without the sticky bit",
       .plant =
           [](Scene& s) {
             s.Mkdir("open", 0777);
             s.Mkdir("open/corvanta", 0755, kOtherUser);
             s.Symlink(s.victim(), "open/corvanta/x.log", kOtherUser);
           },
       .at = "open/corvanta/x.log",
       .cause = ErrForeignDirectory()},
      {.name = "link of another user in a world-writable directory without the sticky bit",
       .plant =
           [](Scene& s) {
             s.Mkdir("open", 0777);
             s.Symlink(s.victim(), "open/x.log", kOtherUser);
           },
       .at = "open/x.log",
       .cause = ErrForeignSymlink()},
      {.name = "link of a group member in a group-writable directory",
       .plant =
           [](Scene& s) {
             s.Mkdir("team", 0770);
             s.Symlink(s.victim(), "team/x.log", kOtherUser);
           },
       .at = "team/x.log",
       .cause = ErrForeignSymlink()},
      {.name = "link of a third user in another user's directory",
       .plant =
           [](Scene& s) {
             s.Mkdir("home", 0755, kOtherUser);
             s.Symlink(s.victim(), "home/x.log", kThirdUser);
           },
       .at = "home/x.log",
       .cause = ErrSymlinkNotRoots()},
      // A root run follows only root's links where root is not the owner, not even the owner's.
      {.name = "link of the shared directory's owner",
       .plant =
           [](Scene& s) {
             s.Give("shared", kOtherUser);
             s.Symlink(s.victim(), "shared/x.log", kOtherUser);
           },
       .at = "shared/x.log",
       .cause = ErrSymlinkNotRoots()},
      {.name = "root's own link leads into another user's directory, to their link",
       .plant =
           [](Scene& s) {
             s.Mkdir("home", 0755, kOtherUser);
             s.Symlink(s.victim(), "home/x.log", kOtherUser);
             s.Symlink(s.Path("home/x.log"), "private/mine.log");
           },
       .at = "private/mine.log",
       .cause = ErrSymlinkNotRoots()},
      // A link the user trusts leads through a name that another user prepared.
      {.name = "own link whose target leads through another user's link",
       .plant =
           [](Scene& s) {
             s.Symlink(s.Path("private"), "shared/corvanta", kOtherUser);
             s.Symlink(s.Path("shared/corvanta/victim"), "private/mine.log");
           },
       .at = "private/mine.log",
       .cause = ErrForeignSymlink()},
      {.name = "relative own link whose target leads through another user's link",
       .plant =
           [](Scene& s) {
             s.Symlink("../private", "shared/corvanta", kOtherUser);
             s.Mkdir("mine", 0755);
             s.Symlink("../shared/corvanta/victim", "mine/x.log");
           },
       .at = "mine/x.log",
       .cause = ErrForeignSymlink()},
      {.name = "link of another user to a root file",
       .plant = [](Scene& s) { s.Symlink(s.victim(), "shared/x.log", kOtherUser); },
       .at = "shared/x.log",
       .cause = ErrForeignSymlink()},
      {.name = "dangling link of another user to where root can create files",
       .plant = [](Scene& s) { s.Symlink(s.Path("private/planted"), "shared/x.log", kOtherUser); },
       .at = "shared/x.log",
       .cause = ErrForeignSymlink()},
      {.name = "file of another user",
       .plant = [](Scene& s) { s.Write("shared/x.log", "theirs\n", kOtherUser); },
       .at = "shared/x.log",
       .cause = ErrForeignFile()},
      {.name = "file of another user in a world-writable directory without the sticky bit",
       .plant =
           [](Scene& s) {
             s.Mkdir("open", 0777);
             s.Write("open/x.log", "theirs\n", kOtherUser);
           },
       .at = "open/x.log",
       .cause = ErrForeignFile()},
      // Owned by root, as the file it leads to.
      {.name = "hard link to a root file",
       .plant = [](Scene& s) { ASSERT_EQ(::link(s.victim().c_str(), s.Path("shared/x.log").c_str()), 0); },
       .at = "shared/x.log",
       .cause = ErrHardLinked()},
      // The reader would receive the transcript.
      {.name = "named pipe of another user, read by them",
       .plant = [](Scene& s) { s.PipeWithReader("shared/x.log", kOtherUser); },
       .at = "shared/x.log",
       .cause = ErrNotRegularFile()},
      {.name = "named pipe of root in a directory others can write",
       .plant = [](Scene& s) { s.PipeWithReader("shared/x.log"); },
       .at = "shared/x.log",
       .cause = ErrNotRegularFile()},
      // The directory owner's names are trusted, still not a third user's.
      {.name = "file of a third user in another user's shared directory",
       .plant =
           [](Scene& s) {
             s.Give("shared", kOtherUser);
             s.Write("shared/x.log", "theirs\n", kThirdUser);
           },
       .at = "shared/x.log",
       .cause = ErrForeignFile()},
      {.name = "link of a third user in another user's shared directory",
       .plant =
           [](Scene& s) {
             s.Give("shared", kOtherUser);
             s.Symlink(s.victim(), "shared/x.log", kThirdUser);
           },
       .at = "shared/x.log",
       .cause = ErrSymlinkNotRoots()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    c.plant(scene);
    std::string before = Contents(scene.Path(c.at));
    Error err = scene.Append(c.at);
    EXPECT_TRUE(err.Is(c.cause)) << err.message();
    EXPECT_EQ(err.message(), "unable to open " + scene.Path(c.at) + ": " + c.cause.message());
    EXPECT_EQ(ReadFileText(scene.victim()), "secret\n");
    EXPECT_EQ(Contents(scene.Path(c.at)), before);
    EXPECT_FALSE(std::filesystem::exists(scene.Path("private/diag.log")));
    EXPECT_FALSE(std::filesystem::exists(scene.Path("private/planted")));
    EXPECT_EQ(scene.PipeText(), "");
  }
}

// The ways a user names their own log, run by root (under sudo) as by the user.
TEST(AppendOpenTest, TheUsersOwnPathsLeadWhereTheyPoint) {
  if (::geteuid() != 0) GTEST_SKIP() << "files of another user can only be made by root";
  struct Case {
    std::string name;
    std::function<void(Scene&)> plant;
    std::string at;       // the path the run is given
    std::string written;  // the file that receives the transcript
  };
  const std::vector<Case> cases = {
      {.name = "nothing there yet", .plant = [](Scene&) {}, .at = "shared/x.log", .written = "shared/x.log"},
      {.name = "own file in the shared directory",
       .plant = [](Scene& s) { s.Write("shared/x.log", "old\n"); },
       .at = "shared/x.log",
       .written = "shared/x.log"},
      {.name = "own link in the shared directory",
       .plant = [](Scene& s) { s.Symlink(s.Path("private/log"), "shared/x.log"); },
       .at = "shared/x.log",
       .written = "private/log"},
      {.name = "file of the shared directory's owner",
       .plant =
           [](Scene& s) {
             s.Give("shared", kOtherUser);
             s.Write("shared/x.log", "old\n", kOtherUser);
           },
       .at = "shared/x.log",
       .written = "shared/x.log"},
      // Run under sudo in another user's directory: root's own link there is followed.
      {.name = "root's link in another user's directory",
       .plant =
           [](Scene& s) {
             s.Mkdir("home", 0755, kOtherUser);
             s.Symlink(s.Path("private/log"), "home/x.log");
           },
       .at = "home/x.log",
       .written = "private/log"},
      {.name = "own link to a directory",
       .plant = [](Scene& s) { s.Symlink(s.Path("private"), "shared/dir"); },
       .at = "shared/dir/log",
       .written = "private/log"},
      {.name = "own relative link through ..",
       .plant =
           [](Scene& s) {
             s.Mkdir("mine", 0755);
             s.Symlink("../private/log", "mine/up.log");
           },
       .at = "mine/up.log",
       .written = "private/log"},
      {.name = "own chain of links",
       .plant =
           [](Scene& s) {
             s.Symlink("second", "shared/first");
             s.Symlink(s.Path("private/log"), "shared/second");
           },
       .at = "shared/first",
       .written = "private/log"},
      {.name = ". and .. and doubled slashes",
       .plant = [](Scene&) {},
       .at = "shared/./..//private/log",
       .written = "private/log"},
      // The user's own names outside directories others can write: opened as named.
      {.name = "own hard-linked file in the user's own directory",
       .plant =
           [](Scene& s) {
             ASSERT_EQ(::link(s.Path("private/log").c_str(), s.Path("private/hard.log").c_str()), 0);
           },
       .at = "private/hard.log",
       .written = "private/log"},
      {.name = "dangling own link creates its target, as open(2) does",
       .plant = [](Scene& s) { s.Symlink(s.Path("private/made"), "shared/x.log"); },
       .at = "shared/x.log",
       .written = "private/made"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    scene.Write("private/log", "old\n");
    c.plant(scene);
    std::string before = ReadFileText(scene.Path(c.written));
    EXPECT_FALSE(scene.Append(c.at));
    EXPECT_EQ(ReadFileText(scene.Path(c.written)), before + std::string(kTranscript));
  }
}

// A directory of one user, not shared, prepared by that user, then named by a run of root
// (under sudo, in that directory or with -o into it) and by a run of the user. Root follows
// only its own links there and appends only to a regular file with a single link; the user
// keeps the user's own names. The test's account stands for the user unless it is root.
TEST(AppendOpenTest, AUsersOwnDirectoryLeadsOnlyThatUserThroughItsLinks) {
  const uid_t owner = ::geteuid() == 0 ? kOtherUser : ::geteuid();
  if (owner == 0) GTEST_SKIP();
  struct Case {
    std::string name;
    std::function<void(Scene&, uid_t)> plant;
    std::string at;              // the path both runs are given, from the scene's directory
    const Error* root_cause;     // what refuses root's run, when something does
    std::string written{"log"};  // the file below home/ that receives the owner's transcript
  };
  const std::vector<Case> cases = {
      {.name = "the owner's link to a file",
       .plant = [](Scene& s, uid_t u) { s.Symlink(s.Path("home/log"), "home/x.log", u); },
       .at = "home/x.log",
       .root_cause = &ErrSymlinkNotRoots()},
      {.name = "the owner's dangling link, to create a file where only root could",
       .plant = [](Scene& s, uid_t u) { s.Symlink(s.Path("home/made"), "home/x.log", u); },
       .at = "home/x.log",
       .root_cause = &ErrSymlinkNotRoots(),
       .written = "made"},
      {.name = "the owner's link to a directory, a new file below it",
       .plant =
           [](Scene& s, uid_t u) {
             s.Mkdir("home/dir", 0755, u);
             s.Symlink(s.Path("home/dir"), "home/l2", u);
           },
       .at = "home/l2/new.log",
       .root_cause = &ErrSymlinkNotRoots(),
       .written = "dir/new.log"},
      {.name = "a second name of a file",
       .plant = [](Scene& s,
                   uid_t) { ASSERT_EQ(::link(s.Path("home/log").c_str(), s.Path("home/x.log").c_str()), 0); },
       .at = "home/x.log",
       .root_cause = &ErrNotSingleFileForRoot()},
      {.name = "the owner's own file", .plant = [](Scene&, uid_t) {}, .at = "home/log", .root_cause = nullptr},
      {.name = "a new file",
       .plant = [](Scene&, uid_t) {},
       .at = "home/new.log",
       .root_cause = nullptr,
       .written = "new.log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (uid_t user : {uid_t{0}, owner}) {
      SCOPED_TRACE(user);
      Scene scene;
      scene.Mkdir("home", 0755, owner);
      scene.Write("home/log", "old\n", owner);
      c.plant(scene, owner);
      const std::string written = scene.Path("home/" + c.written);
      std::string before = Contents(written);
      // From the scene's directory, which root would not enter in a shared /tmp when
      // another user owns it.
      const auto cwd = std::filesystem::current_path();
      std::filesystem::current_path(scene.Path(""));
      OpenResult opened = OpenForAppend(c.at, 0666, user);
      std::filesystem::current_path(cwd);
      if (user == 0 && c.root_cause != nullptr) {
        EXPECT_TRUE(opened.err.Is(*c.root_cause)) << opened.err.message();
        EXPECT_EQ(opened.err.message(), "unable to open " + c.at + ": " + c.root_cause->message());
        EXPECT_EQ(Contents(written), before);
        EXPECT_EQ(ReadFileText(scene.Path("home/log")), "old\n");
        continue;
      }
      ASSERT_FALSE(opened.err) << opened.err.message();
      EXPECT_EQ(opened.file->Write(kTranscript).n, kTranscript.size());
      opened.closer();
      EXPECT_EQ(Contents(written), before + std::string(kTranscript));
    }
  }
}

// Devices and pipes the user names outside directories others can write are opened, never
// waiting for a reader.
TEST(AppendOpenTest, DevicesAndPipesOfTheUserAreOpened) {
  Scene scene;
  EXPECT_FALSE(scene.Append("/dev/null"));

  // -o /dev/stdout: standard output is a file here.
  corvanta::testing::StdoutRedirect redirect(scene.Path("stdout.txt"));
  ASSERT_TRUE(redirect.ok());
  OpenResult out = OpenForAppend("/dev/stdout", 0666);
  redirect.Restore();
  ASSERT_FALSE(out.err) << out.err.message();
  EXPECT_EQ(out.file->Write(kTranscript).n, kTranscript.size());
  out.closer();
  EXPECT_EQ(ReadFileText(scene.Path("stdout.txt")), kTranscript);

  // -o >(gzip > log.gz): the shell passes the write end of a pipe as /dev/fd/N.
  Pipe pipe;
  ASSERT_EQ(OpenPipe(pipe), 0);
  OpenResult substituted = OpenForAppend("/dev/fd/" + std::to_string(pipe.write.get()), 0666);
  ASSERT_FALSE(substituted.err) << substituted.err.message();
  pipe.write.reset();
  EXPECT_EQ(substituted.file->Write(kTranscript).n, kTranscript.size());
  substituted.closer();
  std::string piped;
  ReadAvailable(pipe.read.get(), piped);  // to the end: every writer is closed
  EXPECT_EQ(piped, kTranscript);

  // A named pipe that someone reads: written to, and writes wait for the reader as usual.
  scene.PipeWithReader("private/fifo");
  OpenResult fifo = OpenForAppend(scene.Path("private/fifo"), 0666);
  ASSERT_FALSE(fifo.err) << fifo.err.message();
  EXPECT_EQ(::fcntl(fifo.file->fd(), F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(fifo.file->Write(kTranscript).n, kTranscript.size());
  fifo.closer();
  EXPECT_EQ(scene.PipeText(), kTranscript);

  // Nobody reads: a clear error at once, instead of a run that hangs.
  ASSERT_EQ(::mkfifo(scene.Path("private/unread").c_str(), 0600), 0);
  OpenResult unread = OpenForAppend(scene.Path("private/unread"), 0666);
  EXPECT_TRUE(unread.err.Is(ErrNoReader()));
  EXPECT_EQ(unread.err.message(),
            "unable to open " + scene.Path("private/unread") + ": named pipe without a reader");
}

// Failures read as open(2)'s would, the path as given.
TEST(AppendOpenTest, PathsThatLeadNowhereFail) {
  Scene scene;
  scene.Write("private/file", "");
  scene.Symlink("loop-b", "private/loop-a");
  scene.Symlink("loop-a", "private/loop-b");
  scene.Symlink("self/x.log", "private/self");
  struct Case {
    std::string at;
    std::string cause;
  } cases[] = {
      {"private/loop-a", "too many levels of symbolic links"},
      {"private/self/x.log", "too many levels of symbolic links"},
      {"missing/x.log", "no such file or directory"},
      {"private/file/x.log", "not a directory"},
      {"private/file/", "not a directory"},
      {"private", "is a directory"},
      {"private/", "is a directory"},
      {"private/.", "is a directory"},
      {"private/..", "is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    EXPECT_EQ(scene.Append(c.at).message(), "unable to open " + scene.Path(c.at) + ": " + c.cause);
  }
  EXPECT_EQ(OpenForAppend("/", 0666).err.message(), "unable to open /: is a directory");
}

// An ordinary user walks through directories they may search but not read, and their own
// names keep working; root's names are trusted in root's directories, a third user's are not.
TEST(AppendOpenTest, AnOrdinaryUserWalksSearchableDirectories) {
  if (::geteuid() != 0) GTEST_SKIP() << "switching to another user needs root";
  Scene scene;
  ASSERT_EQ(::chmod(scene.Path("").c_str(), 0711), 0);
  scene.Mkdir("pass", 0711);                   // searchable only
  scene.Mkdir("pass/mine", 0755, kOtherUser);  // the user's own
  scene.Mkdir("pass/mine/hidden", 0300, kOtherUser);
  scene.Mkdir("pass/links", 0755);
  scene.Symlink(scene.Path("pass/mine/by-root.log"), "pass/links/root.log");
  scene.Symlink(scene.Path("pass/mine/by-third.log"), "pass/links/third.log", kThirdUser);
  scene.Symlink(scene.Path("pass/mine/by-link.log"), "pass/mine/own.log", kOtherUser);
  struct Case {
    std::string at;
    std::string cwd{};      // where the run starts, when not the test's own directory
    std::string created{};  // the file that receives the transcript
    std::string refused{};  // the error instead
  } cases[] = {
      {.at = scene.Path("pass/mine/x.log"), .created = "pass/mine/x.log"},
      {.at = scene.Path("pass/mine/hidden/x.log"), .created = "pass/mine/hidden/x.log"},
      {.at = "mine/relative.log", .cwd = scene.Path("pass"), .created = "pass/mine/relative.log"},
      {.at = "../../mine/up.log", .cwd = scene.Path("pass/mine/hidden"), .created = "pass/mine/up.log"},
      {.at = scene.Path("pass/links/root.log"), .created = "pass/mine/by-root.log"},
      {.at = scene.Path("pass/mine/own.log"), .created = "pass/mine/by-link.log"},
      {.at = scene.Path("pass/links/third.log"),
       .refused =
           "unable to open " + scene.Path("pass/links/third.log") + ": symbolic link owned by another user"},
      {.at = "/dev/null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    std::string result = AsOtherUser([&] {
      if (!c.cwd.empty() && ::chdir(c.cwd.c_str()) != 0) return std::string("chdir failed");
      OpenResult opened = OpenForAppend(c.at, 0666);
      if (opened.err) return opened.err.message();
      return opened.file->Write(kTranscript).err.message();
    });
    EXPECT_EQ(result, c.refused);
    if (!c.created.empty()) {
      EXPECT_EQ(ReadFileText(scene.Path(c.created)), kTranscript);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(scene.Path("pass/mine/by-third.log")));
}

// A new log is never writable by group or others, whatever the umask; it stays readable.
TEST(AppendOpenTest, NewFileIsWritableByItsOwnerOnly) {
  Scene scene;
  struct Case {
    mode_t umask;
    mode_t mode;
  } cases[] = {{0, 0644}, {022, 0644}, {002, 0644}, {077, 0600}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.umask);
    std::string path = scene.Path("private/" + std::to_string(c.umask) + ".log");
    mode_t old_mask = ::umask(c.umask);
    OpenResult opened = OpenForAppend(path, 0666);
    ::umask(old_mask);
    ASSERT_FALSE(opened.err);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    int flags = ::fcntl(opened.file->fd(), F_GETFL);
    EXPECT_EQ(flags & O_NONBLOCK, 0);
    EXPECT_NE(flags & O_APPEND, 0);
    EXPECT_EQ(flags & O_ACCMODE, O_RDWR);
    EXPECT_NE(::fcntl(opened.file->fd(), F_GETFD) & FD_CLOEXEC, 0);
    opened.closer();
  }
}

TEST(AppendOpenTest, ExistingFileKeepsItsContentAndARelativeNameIsReportedAsGiven) {
  Scene scene;
  scene.Write("old.log", "first run\n");
  auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(scene.Path(""));
  OpenResult again = OpenForAppend("old.log", 0666);
  OpenResult missing = OpenForAppend("nowhere/x.log", 0666);
  OpenResult empty = OpenForAppend("", 0666);
  std::filesystem::current_path(cwd);
  ASSERT_FALSE(again.err);
  EXPECT_EQ(again.file->path(), "old.log");
  EXPECT_EQ(again.file->Write("second run\n").n, 11u);
  again.closer();
  EXPECT_EQ(ReadFileText(scene.Path("old.log")), "first run\nsecond run\n");
  EXPECT_EQ(missing.err.message(), "unable to open nowhere/x.log: no such file or directory");
  EXPECT_TRUE(missing.err.IsNotExist());
  EXPECT_EQ(empty.err.message(), "unable to open : no such file or directory");
}

}  // namespace
}  // namespace vantlib::file
