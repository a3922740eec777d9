#pragma once

#include <cstdint>
#include <string>

#include "vantlib/base/error.h"
#include "vantlib/file/file.h"

// Opening a file to append to where other users may have prepared the name: a directory such
// as /tmp, where anyone can plant a symbolic link, a named pipe or a hard link under the name
// a privileged run is about to write to.
namespace vantlib::file {

// Causes of a refusal, each found by identity in the error OpenForAppend returns.
const Error& ErrForeignSymlink();  // a link in a shared directory that another user owns
const Error& ErrForeignFile();     // an existing file in a shared directory that another user owns
const Error& ErrNotRegularFile();  // a named pipe, a device, a socket
const Error& ErrHardLinked();      // a file with more than one name

// Opens `path` for reading and appending, creating it with `mode` (before the umask) when it
// is missing, like open(2) with O_RDWR | O_APPEND | O_CREAT, but refuses what the system's
// own protections against planted files refuse on some systems and not on others:
// - in a shared directory (sticky and world-writable), a symbolic link is followed only when
//   it belongs to the effective user or to the directory's owner, and an existing file is
//   opened only when it belongs to one of them;
// - the file opened is a regular file with a single link; anything else is closed again
//   without a byte written. The open itself never blocks, also on a named pipe.
// Errors read "unable to open <path>: <cause>", with the system's text or one of the causes
// above.
OpenResult OpenForAppend(const std::string& path, uint32_t mode);

}  // namespace vantlib::file
