#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "vantlib/base/error.h"
#include "vantlib/file/file.h"
#include "vantlib/file/path_walk.h"

// Opening a file to append to where other users may have prepared the way: a directory such
// as /tmp, where anyone can plant a symbolic link, a directory, a named pipe or a hard link
// under the names a privileged run is about to use, or another user's own directory, where a
// run under sudo would otherwise follow that user's names.
namespace vantlib::file {

// Causes of a refusal, each found by identity in the error OpenForAppend returns (besides
// those of the walk: ErrForeignSymlink, ErrForeignDirectory, ErrSymlinkNotRoots).
const Error& ErrForeignFile();           // an existing file of another user where others can write
const Error& ErrNotRegularFile();        // a named pipe, a device or a socket where others can write
const Error& ErrHardLinked();            // a file with more than one name where others can write
const Error& ErrNoReader();              // a named pipe that nobody reads
const Error& ErrNotSingleFileForRoot();  // for root: no regular file of one link where root is not the owner

// Opens `path` for appending, creating it when it is missing, as open(2) would with O_APPEND |
// O_CREAT, the path walked by the owner rules of PathWalk. A new file gets `mode` without
// write permission for group and others, before the umask: the log stays the user's own.
// What the last component names is judged by its directory:
// - for root, in a directory root does not own, only a regular file with a single link;
// - where others can write, only a regular file with a single link that belongs to the
//   effective user or the directory's owner is opened, for reading and appending;
// - elsewhere, whatever the user names: a regular file for reading and appending, a device
//   or a named pipe for writing (a pipe without a reader fails instead of waiting for one).
// The open never blocks; writes to the file then block as usual. Errors read
// "unable to open <path>: <cause>", with the system's text or one of the causes above.
OpenResult OpenForAppend(const std::string& path, uint32_t mode);
// The same for the effective user `user`, whose rules apply whoever the process is: tests
// drive root's rules and an ordinary user's with it.
OpenResult OpenForAppend(const std::string& path, uint32_t mode, uid_t user);

}  // namespace vantlib::file
