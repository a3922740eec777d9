#pragma once

#include <string>

#include "vantlib/base/bounded_text.h"
#include "vantlib/base/expected.h"
#include "vantlib/base/unique_fd.h"

namespace vantlib {

// The two ends of a pipe, each closed when it goes.
struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

// Opens a pipe whose ends are close-on-exec (atomically where the system can). 0, or the
// errno code.
int OpenPipe(Pipe& pipe);

// Makes reads or writes on `fd` return at once instead of waiting. 0, or the errno code.
int SetNonBlocking(int fd);

// OpenPipe with both ends non-blocking: a self-pipe, written from a signal handler or under a
// lock, where a write must never wait.
int OpenSelfPipe(Pipe& pipe);

// The bytes written into the pipe at `fd`, either of its ends, that nobody has read yet.
Expected<size_t> PipeBacklog(int fd);

// Appends what a non-blocking descriptor has to `out`. False at end of file or on an error
// (EIO included: a terminal whose other side closed); true when more may come.
bool ReadAvailable(int fd, std::string& out);
// The same, into a keeper of the stream's end.
bool ReadAvailable(int fd, text::TailKeeper& out);

}  // namespace vantlib
