#pragma once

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

// Process-wide writers for the standard descriptors.
FdWriter& StdoutWriter();
// Standard error's writer hands each write to the route set here, if any: while standard
// error leads through a relay that can end or stall as the program runs (the crash monitor),
// the route decides where each write goes.
FdWriter& StderrWriter();
using WriteRoute = WriteResult (*)(std::string_view p);
void SetStderrRoute(WriteRoute route);

}  // namespace vantlib
