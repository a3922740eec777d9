#include "vantlib/file/append_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "vantlib/base/unique_fd.h"
#include "vantlib/log/logger.h"

namespace vantlib::file {

const Error& ErrForeignFile() {
  static const Error error = Error::Sentinel("file owned by another user in a directory others can write");
  return error;
}

const Error& ErrNotRegularFile() {
  static const Error error = Error::Sentinel("not a regular file in a directory others can write");
  return error;
}

const Error& ErrHardLinked() {
  static const Error error = Error::Sentinel("file with more than one hard link in a directory others can write");
  return error;
}

const Error& ErrNotSingleFileForRoot() {
  static const Error error =
      Error::Sentinel("not a regular file with a single link in a directory root does not own");
  return error;
}

const Error& ErrNoReader() {
  static const Error error = Error::Sentinel("named pipe without a reader");
  return error;
}

namespace {

// Non-blocking, so that neither a named pipe nor a device can hold the open.
constexpr int kAppend = O_APPEND | O_CLOEXEC | O_NONBLOCK;
constexpr mode_t kWriteByOthers = S_IWGRP | S_IWOTH;
// Another round is only needed when the name changes between two calls.
constexpr int kRounds = 3;

int OpenAt(const WalkedDir& dir, const std::string& name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::openat(dir.at(), dir.Name(name).c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

struct Entry {
  UniqueFd fd;
  Error err;
  bool again = false;  // the name changed in between: look again
};

Entry Failed(int code, bool again = false) { return {UniqueFd(), Error::FromErrno(code), again}; }

Entry Create(const WalkedDir& dir, const std::string& name, mode_t mode) {
  int fd = OpenAt(dir, name, O_RDWR | kAppend | O_CREAT | O_EXCL | O_NOFOLLOW, mode & ~kWriteByOthers);
  if (fd >= 0) return {UniqueFd(fd), {}};
  return Failed(errno, errno == EEXIST);
}

// Opens what stands under the name, of the type `st` tells: a regular file for reading and
// appending as the log always was, anything else for writing only, so that a named pipe
// opens only when someone reads it.
Entry OpenExisting(const WalkedDir& dir, const std::string& name, const struct stat& st, bool through_link) {
  if (dir.ForeignToRoot() && !S_ISREG(st.st_mode)) return {UniqueFd(), ErrNotSingleFileForRoot()};
  if (dir.Shared() && !S_ISREG(st.st_mode)) return {UniqueFd(), ErrNotRegularFile()};
  int access = S_ISREG(st.st_mode) ? O_RDWR : O_WRONLY;
  int fd = OpenAt(dir, name, access | kAppend | (through_link ? 0 : O_NOFOLLOW));
  if (fd >= 0) return {UniqueFd(fd), {}};
  if (errno == ENXIO && S_ISFIFO(st.st_mode)) return {UniqueFd(), ErrNoReader()};
  return Failed(errno, !through_link && (errno == ENOENT || errno == ELOOP));
}

// Walks to the last component and opens it, following its links by the walk's rules.
Entry OpenLast(PathWalk& walk, mode_t mode) {
  if (Error err = walk.ToLast()) return {UniqueFd(), err};
  Entry entry;
  for (int round = 0; round < kRounds;) {
    const WalkedDir& dir = walk.dir();
    const std::string& name = walk.last();
    if (name == "." || name == "..") return Failed(EISDIR);
    struct stat st {};
    if (::fstatat(dir.at(), dir.Name(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return Failed(errno);
      entry = Create(dir, name, mode);
    } else if (S_ISLNK(st.st_mode) && !dir.kernel_links()) {
      if (Error err = walk.FollowLast(st)) return {UniqueFd(), err};
      continue;
    } else if (S_ISLNK(st.st_mode)) {
      if (Error err = dir.CheckLink(st)) return {UniqueFd(), err};
      struct stat target {};
      if (::fstatat(dir.at(), dir.Name(name).c_str(), &target, 0) != 0) return Failed(errno);
      entry = OpenExisting(dir, name, target, true);
    } else if (S_ISDIR(st.st_mode)) {
      return Failed(EISDIR);
    } else {
      entry = OpenExisting(dir, name, st, false);
    }
    if (!entry.again) return entry;
    ++round;
  }
  return entry;
}

// What was opened, judged by the descriptor itself: the name may have changed since.
Error CheckOpened(int fd, const WalkedDir& dir) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Error::FromErrno(errno);
  // Without a second name, the file cannot be one that root keeps elsewhere (macOS lets
  // anyone link to root's files).
  if (dir.ForeignToRoot() && (!S_ISREG(st.st_mode) || st.st_nlink != 1)) return ErrNotSingleFileForRoot();
  if (dir.Shared()) {
    if (!S_ISREG(st.st_mode)) return ErrNotRegularFile();
    if (st.st_nlink > 1) return ErrHardLinked();
    if (!dir.Trusts(st.st_uid)) return ErrForeignFile();
  }
  // Writes to the log may block like any other file's.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return Error::FromErrno(errno);
  return {};
}

}  // namespace

OpenResult OpenForAppend(const std::string& path, uint32_t mode) { return OpenForAppend(path, mode, ::geteuid()); }

OpenResult OpenForAppend(const std::string& path, uint32_t mode, uid_t user) {
  log::Tracef("opening {}", path);
  PathWalk walk(path, user);
  Entry entry = OpenLast(walk, static_cast<mode_t>(mode));
  if (entry.err) return {nullptr, nullptr, OpenError(path, entry.err)};
  if (Error err = CheckOpened(entry.fd.get(), walk.dir())) return {nullptr, nullptr, OpenError(path, err)};
  return Adopt(entry.fd.release(), path);
}

}  // namespace vantlib::file
