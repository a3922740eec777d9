#include "vantlib/base/writer.h"

#include <unistd.h>

#include <cerrno>

namespace vantlib {

const Error& ErrShortWrite() {
  static const Error error = Error::Sentinel("short write");
  return error;
}

WriteResult FdWriter::Write(std::string_view p) {
  size_t done = 0;
  while (done < p.size()) {
    ssize_t n = ::write(fd_, p.data() + done, p.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {done, Error::FromErrno(errno)};
    }
    done += static_cast<size_t>(n);
  }
  return {done, Error()};
}

FdWriter& StdoutWriter() {
  static FdWriter writer(STDOUT_FILENO);
  return writer;
}

FdWriter& StderrWriter() {
  static FdWriter writer(STDERR_FILENO);
  return writer;
}

}  // namespace vantlib
