/*
 * Opens paths into shared File objects, reads and writes through them, and closes them with errors
 * that name the path. The descriptor is the state these calls share: Close sets it to -1, and
 * Write, ReadAll and a later Close check for a negative value before any system call. Open ends in
 * Adopt, which pairs the File with its closer.
 */
#include "vantlib/file/file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "vantlib/log/logger.h"

namespace vantlib::file {

const Error& ErrFileClosed() {
  static const Error error = Error::Sentinel("file already closed");
  return error;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

WriteResult File::Write(std::string_view p) {
  if (fd_ < 0) return {0, ErrFileClosed()};
  return FdWriter(fd_).Write(p);
}

Expected<std::string> File::ReadAll(size_t limit) {
  Expected<std::string> result;
  if (fd_ < 0) {
    result.err = ErrFileClosed();
    return result;
  }
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result.err = Error::FromErrno(errno);
      return result;
    }
    if (n == 0) return result;
    // The size never passes limit, so the subtraction can't wrap. With limit 1000, a read of 1000
    // bytes fits and the next read's 0 ends the loop; 1001 bytes fail.
    if (static_cast<size_t>(n) > limit - result.value.size()) {
      result.value.clear();
      result.err = Error::New("larger than " + std::to_string(limit) + " bytes");
      return result;
    }
    result.value.append(buffer, static_cast<size_t>(n));
  }
}

Error File::Close() { return file::Close(*this); }

OpenResult Open(const std::string& path, int flag, uint32_t mode) {
  log::Tracef("opening {}", path);
  int fd;
  do {
    fd = ::open(path.c_str(), flag | O_CLOEXEC, static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {nullptr, nullptr, OpenError(path, Error::FromErrno(errno))};
  return Adopt(fd, path);
}

OpenResult Adopt(int fd, const std::string& path) {
  auto file = std::make_shared<File>(fd, path);
  // Capturing the shared_ptr keeps the File alive as long as a copy of the closer exists, even if
  // the caller drops its own pointer.
  auto closer = [file] {
    if (Error err = Close(*file)) log::Warn(err);
  };
  return {file, closer, Error()};
}

Error OpenError(const std::string& path, const Error& cause) {
  return Error::Wrapf("unable to open " + path + ": ", cause);
}

Expected<std::string> ReadSmallFile(const std::string& path, size_t limit) {
  // O_NONBLOCK also governs the reads: one with no data ready fails with EAGAIN instead of
  // waiting. O_NOCTTY keeps a terminal from becoming the controlling one.
  OpenResult opened = Open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0);
  if (opened.err) return opened.err;
  Expected<std::string> text = opened.file->ReadAll(limit);
  // The text is already in memory, so a failed close doesn't turn a good read into an error.
  [[maybe_unused]] Error ignored = Close(*opened.file);
  return text;
}

Error Close(File& file) {
  log::Tracef("closing {}", file.path_);
  Error cause;
  if (file.fd_ < 0) {
    cause = ErrFileClosed();
  } else {
    // The descriptor is released even when close reports an error (EINTR included), so it
    // is never closed twice.
    if (::close(file.fd_) != 0) cause = Error::FromErrno(errno);
    file.fd_ = -1;
  }
  if (cause) return Error::Wrapf("unable to close " + file.path_ + ": ", cause);
  return Error();
}

}  // namespace vantlib::file
