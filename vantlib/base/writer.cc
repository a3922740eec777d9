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

WriteResult KeptFdWriter::Write(std::string_view p) {
  DescriptorKeeper keeper = keeper_.load();
  if (keeper == nullptr) return FdWriter::Write(p);
  keeper(false);
  WriteResult result = FdWriter::Write(p);
  if (result.err.SystemCode() != EPIPE || !keeper(true)) return result;
  WriteResult rest = FdWriter::Write(p.substr(result.n));
  return {result.n + rest.n, rest.err};
}

namespace {
std::atomic<DescriptorKeeper> stderr_keeper{nullptr};
}  // namespace

void SetStderrKeeper(DescriptorKeeper keeper) { stderr_keeper.store(keeper); }

FdWriter& StdoutWriter() {
  static FdWriter writer(STDOUT_FILENO);
  return writer;
}

FdWriter& StderrWriter() {
  static KeptFdWriter writer(STDERR_FILENO, stderr_keeper);
  return writer;
}

}  // namespace vantlib
