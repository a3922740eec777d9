#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "vantlib/base/error.h"
#include "vantlib/base/expected.h"
#include "vantlib/base/writer.h"

// Opening and closing files the same way everywhere: a trace line naming the file, one error
// wording that keeps the system's code, and a closer that reports a failed close.
namespace vantlib::file {

// The cause of closing a file that is already closed: "file already closed".
const Error& ErrFileClosed();

// An open file. Remembers its path exactly as given to Open. Closed through Close (or the
// closer Open hands out); a file dropped while still open closes its descriptor silently.
class File : public Writer, public Closer {
 public:
  File(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~File() override;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  const std::string& path() const { return path_; }
  // The descriptor, or -1 once closed.
  int fd() const override { return fd_; }
  bool closed() const { return fd_ < 0; }

  // Writes all of `p` (restarting interrupted and partial writes).
  WriteResult Write(std::string_view p) override;

  // Reads from the current offset to the end of the file. A file holding more than `limit`
  // bytes fails with "larger than <limit> bytes" once the limit is passed.
  Expected<std::string> ReadAll(size_t limit = SIZE_MAX);

  // Same as file::Close(*this); lets a redacting writer close a file it stops writing to.
  Error Close() override;
  Closer* closer() override { return this; }

 private:
  friend Error Close(File& file);
  int fd_;
  std::string path_;
};

struct OpenResult {
  std::shared_ptr<File> file;    // empty on failure
  std::function<void()> closer;  // empty on failure; closes the file, warns on failure
  Error err;
};

// Opens `path` with the open(2) `flag` and `mode` (O_CLOEXEC is always added). Fails with
// "unable to open <path>: <system text>", wrapping the system error so IsNotExist works.
OpenResult Open(const std::string& path, int flag, uint32_t mode);

// The result of a successful open of `path` as descriptor `fd`, which it takes over: the File
// and its closer.
OpenResult Adopt(int fd, const std::string& path);

// The failure of opening `path`: "unable to open <path>: <cause>", wrapping the cause.
Error OpenError(const std::string& path, const Error& cause);

// The whole of a small file at `path`, opened without waiting on a FIFO or a device, or the
// error of Open or of ReadAll (a file of more than `limit` bytes).
Expected<std::string> ReadSmallFile(const std::string& path, size_t limit);

// Closes the file. Fails with "unable to close <path>: <cause>"; a second close has the
// cause "file already closed".
Error Close(File& file);

}  // namespace vantlib::file
