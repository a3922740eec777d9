#pragma once

#include <atomic>
#include <cstddef>
#include <string_view>

#include "vantlib/base/error.h"

namespace vantlib {

// Result of one write: bytes accepted and an error (none on success).
struct WriteResult {
  size_t n = 0;
  Error err;
};

// A destination that can be closed, by whoever stops writing to it.
class Closer {
 public:
  virtual ~Closer() = default;
  virtual Error Close() = 0;
  // The descriptor it would close, or -1; standard output and error are never closed.
  virtual int fd() const { return -1; }
};

// A byte-stream destination.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual WriteResult Write(std::string_view p) = 0;
  // The destination's closer, when it can be closed (a file); none for the standard streams
  // and in-memory destinations.
  virtual Closer* closer() { return nullptr; }
};

// The error of a write that accepted fewer bytes than offered without an error.
const Error& ErrShortWrite();  // "short write"

// Writes to a file descriptor it does not own; retries on EINTR and partial writes.
class FdWriter : public Writer {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  WriteResult Write(std::string_view p) override;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Writes to a descriptor that may lead through a relay which can end while the program runs
// (standard error through the crash monitor). Before each write the keeper may look whether the
// relay has ended and put another destination in place (`write_failed` false); after a write
// that found no reader (EPIPE) it is asked again (`write_failed` true), and when it answers that
// another destination is in place, the rest of the write goes there.
using DescriptorKeeper = bool (*)(bool write_failed);
class KeptFdWriter : public FdWriter {
 public:
  KeptFdWriter(int fd, const std::atomic<DescriptorKeeper>& keeper) : FdWriter(fd), keeper_(keeper) {}
  WriteResult Write(std::string_view p) override;

 private:
  const std::atomic<DescriptorKeeper>& keeper_;
};

// Process-wide writers for the standard descriptors. Standard error's writer asks the keeper
// set here, if any.
FdWriter& StdoutWriter();
FdWriter& StderrWriter();
void SetStderrKeeper(DescriptorKeeper keeper);

}  // namespace vantlib
