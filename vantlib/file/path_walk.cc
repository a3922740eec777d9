#include "vantlib/file/path_walk.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace vantlib::file {

const Error& ErrForeignSymlink() {
  static const Error error = Error::Sentinel("symbolic link owned by another user");
  return error;
}

const Error& ErrSymlinkNotRoots() {
  static const Error error = Error::Sentinel("symbolic link not owned by root in a directory root does not own");
  return error;
}

const Error& ErrForeignDirectory() {
  static const Error error = Error::Sentinel("directory owned by another user in a directory others can write");
  return error;
}

namespace {

// As many links as the kernel follows in one look-up.
constexpr int kMaxLinks = 40;
// Larger than any path the kernel accepts (PATH_MAX: 4096 on Linux, 1024 on macOS).
constexpr size_t kTargetLimit = 4097;
constexpr int kSearch = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

int OpenAt(int at, const std::string& name, int flags) {
  int fd;
  do {
    fd = ::openat(at, name.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool SameLink(const struct stat& a, const struct stat& b) {
  return S_ISLNK(b.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_uid == b.st_uid;
}

}  // namespace

int WalkedDir::at() const { return fd_.get() >= 0 ? fd_.get() : AT_FDCWD; }

std::string WalkedDir::Name(std::string_view entry) const {
  if (below_.empty()) return std::string(entry);
  std::string name = below_;
  if (name.back() != '/') name += '/';
  return name.append(entry);
}

bool WalkedDir::Shared() const { return (st_.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

bool WalkedDir::Guarded() const { return Shared() || st_.st_uid != user_; }

bool WalkedDir::ForeignToRoot() const { return user_ == 0 && st_.st_uid != 0; }

bool WalkedDir::Trusts(uid_t owner) const { return owner == user_ || owner == st_.st_uid; }

Error WalkedDir::CheckLink(const struct stat& link) const {
  if (ForeignToRoot()) return link.st_uid == 0 ? Error() : ErrSymlinkNotRoots();
  if (Guarded() && !Trusts(link.st_uid)) return ErrForeignSymlink();
  return {};
}

PathWalk::PathWalk(std::string_view path, uid_t user) : absolute_(path.starts_with('/')), user_(user) {
  Push(path);
}

WalkedDir PathWalk::Reached(UniqueFd fd, std::string below, const struct stat& st, bool kernel_links) const {
  return WalkedDir(std::move(fd), std::move(below), st, kernel_links, user_);
}

void PathWalk::Push(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > start) parts.emplace_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  if (path.ends_with('/')) parts.emplace_back(".");  // the name before it must be a directory
  rest_.insert(rest_.begin(), parts.begin(), parts.end());
}

Error PathWalk::Start(bool absolute) {
  const std::string from = absolute ? "/" : ".";
  UniqueFd fd(OpenAt(AT_FDCWD, from, kSearch));
  struct stat st {};
  if (fd.get() >= 0) {
    if (::fstat(fd.get(), &st) != 0) return Error::FromErrno(errno);
    bool kernel_links = KernelResolvesLinks(fd.get());
    dir_ = Reached(std::move(fd), "", st, kernel_links);
    return {};
  }
  if (errno != EACCES) return Error::FromErrno(errno);
  // A working directory that can be searched but not read: look-ups go by name from it.
  if (::fstatat(AT_FDCWD, from.c_str(), &st, 0) != 0) return Error::FromErrno(errno);
  dir_ = Reached(UniqueFd(), absolute ? from : "", st, false);
  return {};
}

Error PathWalk::ToLast() {
  if (!started_) {
    started_ = true;
    if (rest_.empty()) return Error::FromErrno(ENOENT);  // an empty path
    if (Error err = Start(absolute_)) return err;
  }
  // Each round leaves a name to go to: the last one is never taken off, and a link's target
  // has at least one (a trailing slash adds ".").
  for (;;) {
    std::string name = std::move(rest_.front());
    rest_.pop_front();
    if (rest_.empty()) {
      last_ = std::move(name);
      return {};
    }
    if (name == ".") continue;
    Error err;
    if (name == "..") {
      err = Enter(name, false);  // the parent, which nobody planted
    } else {
      struct stat st {};
      if (::fstatat(dir_.at(), dir_.Name(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return Error::FromErrno(errno);
      }
      if (S_ISLNK(st.st_mode)) {
        err = dir_.kernel_links() ? EnterThroughKernel(name, st) : Follow(name, st);
      } else if (S_ISDIR(st.st_mode)) {
        err = Enter(name, true);
      } else {
        err = Error::FromErrno(ENOTDIR);
      }
    }
    if (err) return err;
  }
}

Error PathWalk::FollowLast(const struct stat& link) {
  if (Error err = Follow(last_, link)) return err;
  return ToLast();
}

Error PathWalk::Enter(const std::string& name, bool check_owner) {
  UniqueFd fd(OpenAt(dir_.at(), dir_.Name(name), kSearch | O_NOFOLLOW));
  struct stat st {};
  bool opened = fd.get() >= 0;
  if (opened) {
    if (::fstat(fd.get(), &st) != 0) return Error::FromErrno(errno);
  } else {
    if (errno != EACCES) return Error::FromErrno(errno);
    // Searchable but not readable: the walk goes on by name below the directory it holds.
    if (::fstatat(dir_.at(), dir_.Name(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      return Error::FromErrno(errno);
    if (!S_ISDIR(st.st_mode)) return Error::FromErrno(ENOTDIR);
  }
  // Judged by what was opened: the name may have changed since the look-up.
  if (check_owner && dir_.Shared() && !dir_.Trusts(st.st_uid)) return ErrForeignDirectory();
  if (opened) {
    bool kernel_links = KernelResolvesLinks(fd.get());
    dir_ = Reached(std::move(fd), "", st, kernel_links);
  } else {
    std::string below = dir_.Name(name);
    dir_ = Reached(std::move(dir_.fd_), std::move(below), st, dir_.kernel_links_);
  }
  return {};
}

Error PathWalk::EnterThroughKernel(const std::string& name, const struct stat& link) {
  if (Error err = dir_.CheckLink(link)) return err;
  if (++links_ > kMaxLinks) return Error::FromErrno(ELOOP);
  UniqueFd fd(OpenAt(dir_.at(), dir_.Name(name), kSearch));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) return Error::FromErrno(errno);
  bool kernel_links = KernelResolvesLinks(fd.get());
  dir_ = Reached(std::move(fd), "", st, kernel_links);
  return {};
}

Error PathWalk::Follow(const std::string& name, const struct stat& link) {
  if (Error err = dir_.CheckLink(link)) return err;
  if (++links_ > kMaxLinks) return Error::FromErrno(ELOOP);
  std::string entry = dir_.Name(name);
  std::vector<char> target(kTargetLimit);
  ssize_t n = ::readlinkat(dir_.at(), entry.c_str(), target.data(), target.size());
  if (n < 0) return Error::FromErrno(errno);
  if (static_cast<size_t>(n) == target.size()) return Error::FromErrno(ENAMETOOLONG);
  // In a directory others can write the link may have been replaced after it was judged:
  // what was read counts only if the same link is still there, else it is looked at anew.
  struct stat again {};
  if (::fstatat(dir_.at(), entry.c_str(), &again, AT_SYMLINK_NOFOLLOW) != 0) return Error::FromErrno(errno);
  if (!SameLink(link, again)) {
    rest_.push_front(name);
    return {};
  }
  std::string_view path(target.data(), static_cast<size_t>(n));
  if (path.empty()) return Error::FromErrno(ENOENT);
  if (path.starts_with('/')) {
    if (Error err = Start(true)) return err;
  }
  Push(path);
  return {};
}

}  // namespace vantlib::file
