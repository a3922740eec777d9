#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <deque>
#include <string>
#include <string_view>
#include <utility>

#include "vantlib/base/error.h"
#include "vantlib/base/unique_fd.h"

// Resolving a path one component at a time, the way the kernel does, so that no component is
// taken from a user who could have prepared it for someone else's run: a privileged run given
// a path through a directory that others can write or own.
namespace vantlib::file {

// Causes of a refusal on the way, each found by identity in the error a walk returns.
const Error& ErrForeignSymlink();    // a link in a guarded directory that another user owns
const Error& ErrForeignDirectory();  // a directory of another user where others can write
const Error& ErrSymlinkNotRoots();   // for root: a link of another user where root is not the owner

// A directory reached by a walk, and what the owner rules need to know of it.
class WalkedDir {
 public:
  WalkedDir() = default;
  WalkedDir(UniqueFd fd, std::string below, const struct stat& st, bool kernel_links, uid_t user)
      : fd_(std::move(fd)), below_(std::move(below)), st_(st), kernel_links_(kernel_links), user_(user) {}

  // The descriptor that look-ups start from: the directory itself, or the nearest one above
  // it that could be opened.
  int at() const;
  // `entry`'s name relative to at().
  std::string Name(std::string_view entry) const;
  // Writable by group or others: names in it may have been planted by other users.
  bool Shared() const;
  // Shared, or owned by another user than the one the walk is for: its links are checked.
  bool Guarded() const;
  // The walk is root's and root does not own the directory: whoever owns it may have
  // prepared its names for a run under sudo, so only root's links are followed and only a
  // regular file with a single link is appended to.
  bool ForeignToRoot() const;
  // Names of `owner` can be trusted here: the walking user's and the directory owner's, as
  // in the kernel's own protections of sticky directories.
  bool Trusts(uid_t owner) const;
  // The owner rule for the symbolic link `link` (its lstat) in this directory.
  Error CheckLink(const struct stat& link) const;
  // Its links lead to open files rather than to paths (the process file system): they are
  // left to the kernel to follow.
  bool kernel_links() const { return kernel_links_; }

 private:
  friend class PathWalk;
  UniqueFd fd_;
  // The way from fd_ down to this directory, through directories that can be searched but
  // not read, or empty when fd_ is this directory.
  std::string below_;
  struct stat st_ {};
  bool kernel_links_ = false;
  uid_t user_ = 0;  // the effective user the walk is for
};

// A walk along a path. It holds the directory it has reached open, so that every look-up
// concerns that directory even when names above it change.
//
// The owner rules: in a guarded directory, a symbolic link is followed only when it belongs
// to the walking user or the directory's owner (to root alone when the walk is root's and
// root does not own the directory); in a shared one, a directory is entered only when it
// belongs to one of them. Link targets are walked by the same rules, with at most 40
// links in all ("too many levels of symbolic links" beyond). ".." and "." mean what they mean
// to the kernel; a trailing slash asks for a directory.
class PathWalk {
 public:
  // A walk for the effective user `user`: the rules depend on who would be led astray.
  PathWalk(std::string_view path, uid_t user);

  // Walks up to the directory that holds the last component. Fails with the system's error
  // (a missing or unsearchable directory) or one of the causes above.
  Error ToLast();
  // The last component has turned out to be the symbolic link `link` (its lstat): follows it
  // by the rules and walks to the new last component.
  Error FollowLast(const struct stat& link);

  const WalkedDir& dir() const { return dir_; }
  // The last component's name; "." or ".." when the path names a directory.
  const std::string& last() const { return last_; }

 private:
  Error Start(bool absolute);
  WalkedDir Reached(UniqueFd fd, std::string below, const struct stat& st, bool kernel_links) const;
  Error Enter(const std::string& name, bool check_owner);
  Error EnterThroughKernel(const std::string& name, const struct stat& link);
  Error Follow(const std::string& name, const struct stat& link);
  void Push(std::string_view path);

  std::deque<std::string> rest_;
  bool started_ = false;
  bool absolute_;
  uid_t user_;
  WalkedDir dir_;
  std::string last_;
  int links_ = 0;
};

// Whether the links in the directory `fd` lead to open files, not paths (platform code).
bool KernelResolvesLinks(int fd);

}  // namespace vantlib::file
