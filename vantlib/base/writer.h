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

// A byte-stream destination.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual WriteResult Write(std::string_view p) = 0;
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
FdWriter& StderrWriter();

}  // namespace vantlib
