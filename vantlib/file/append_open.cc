#include "vantlib/file/append_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "vantlib/base/unique_fd.h"
#include "vantlib/log/logger.h"

namespace vantlib::file {

const Error& ErrForeignSymlink() {
  static const Error error =
      Error::Sentinel("symbolic link owned by another user in a world-writable sticky directory");
  return error;
}

const Error& ErrForeignFile() {
  static const Error error = Error::Sentinel("file owned by another user in a world-writable sticky directory");
  return error;
}

const Error& ErrNotRegularFile() {
  static const Error error = Error::Sentinel("not a regular file");
  return error;
}

const Error& ErrHardLinked() {
  static const Error error = Error::Sentinel("file has more than one hard link");
  return error;
}

namespace {

// Non-blocking, so that a named pipe planted under the name cannot hold the open.
constexpr int kAccess = O_RDWR | O_APPEND | O_CLOEXEC | O_NONBLOCK;
// Another round is only needed when the name vanishes between two calls.
constexpr int kRounds = 3;

// The directory that holds the file, and the file's name in it.
struct Place {
  // The directory, opened once so that every look-up concerns the same one; -1 when it
  // cannot be opened (no read permission), and `name` is then the whole path.
  UniqueFd dir_fd;
  std::string name;
  bool shared = false;  // sticky and world-writable
  uid_t dir_owner = 0;

  int at() const { return dir_fd.get() >= 0 ? dir_fd.get() : AT_FDCWD; }
  // Whose links and files are trusted in a shared directory: this process's effective user
  // (root, under sudo) and the directory's owner, as in the kernel's own protections.
  bool Trusted(uid_t owner) const { return !shared || owner == ::geteuid() || owner == dir_owner; }
};

void Locate(const std::string& path, Place& place) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (!name.empty()) place.dir_fd.reset(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat st {};
  bool known;
  if (place.dir_fd.get() >= 0) {
    place.name = name;
    known = ::fstat(place.dir_fd.get(), &st) == 0;
  } else {
    // The open of the whole path reports why the directory is unusable, if it is.
    place.name = path;
    known = ::stat(dir.c_str(), &st) == 0;
  }
  place.shared = known && (st.st_mode & S_ISVTX) != 0 && (st.st_mode & S_IWOTH) != 0;
  place.dir_owner = st.st_uid;
}

int OpenAt(const Place& place, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::openat(place.at(), place.name.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

enum class Reached { kCreated, kExisting, kThroughLink };

struct Entry {
  int fd = -1;
  Reached how = Reached::kCreated;
  Error err;
};

// Creates the file, or opens what stands under its name: a symbolic link only where its owner
// is trusted, anything else without following a link.
Entry OpenEntry(const Place& place, mode_t mode) {
  for (int round = 0; round < kRounds; ++round) {
    int fd = OpenAt(place, kAccess | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
    if (fd >= 0) return {fd, Reached::kCreated, {}};
    if (errno != EEXIST) break;
    struct stat entry {};
    if (::fstatat(place.at(), place.name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // removed in between: create it after all
      break;
    }
    if (S_ISLNK(entry.st_mode)) {
      // Nobody else can replace a link of a trusted owner in a sticky directory.
      if (!place.Trusted(entry.st_uid)) return {-1, {}, ErrForeignSymlink()};
      fd = OpenAt(place, kAccess | O_CREAT, mode);  // creates a missing target, as open(2) would
      if (fd >= 0) return {fd, Reached::kThroughLink, {}};
      break;
    }
    fd = OpenAt(place, kAccess | O_NOFOLLOW);
    if (fd >= 0) return {fd, Reached::kExisting, {}};
    if (errno != ENOENT) break;
  }
  return {-1, {}, Error::FromErrno(errno)};
}

// What was opened, judged by the descriptor itself: the name may have changed since.
Error CheckOpened(int fd, Reached how, const Place& place) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Error::FromErrno(errno);
  if (!S_ISREG(st.st_mode)) return ErrNotRegularFile();
  if (st.st_nlink > 1) return ErrHardLinked();
  if (how == Reached::kExisting && !place.Trusted(st.st_uid)) return ErrForeignFile();
  // Writes to the log may block like any other file's.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return Error::FromErrno(errno);
  return {};
}

}  // namespace

OpenResult OpenForAppend(const std::string& path, uint32_t mode) {
  log::Tracef("opening {}", path);
  Place place;
  Locate(path, place);
  Entry entry = OpenEntry(place, static_cast<mode_t>(mode));
  if (entry.err) return {nullptr, nullptr, OpenError(path, entry.err)};
  UniqueFd fd(entry.fd);
  if (Error err = CheckOpened(fd.get(), entry.how, place)) return {nullptr, nullptr, OpenError(path, err)};
  return Adopt(fd.release(), path);
}

}  // namespace vantlib::file
