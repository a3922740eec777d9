/*
 * Writes text in full to a file descriptor and provides the process's shared writers for standard
 * output and standard error, the latter handing a write to the route while one is set.
 */
#include "vantlib/base/writer.h"

#include <unistd.h>

#include <atomic>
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
      // Bytes accepted before the failure still count: if 3 of 10 went out and the next call
      // fails, n is 3.
      return {done, Error::FromErrno(errno)};
    }
    done += static_cast<size_t>(n);
  }
  return {done, Error()};
}

namespace {

std::atomic<WriteRoute> stderr_route{nullptr};

class RoutedFdWriter : public FdWriter {
 public:
  using FdWriter::FdWriter;
  WriteResult Write(std::string_view p) override {
    // Loaded once per write, so a route cleared by another thread cannot turn null between the
    // test and the call.
    WriteRoute route = stderr_route.load();
    return route != nullptr ? route(p) : FdWriter::Write(p);
  }
};

}  // namespace

void SetStderrRoute(WriteRoute route) { stderr_route.store(route); }

FdWriter& StdoutWriter() {
  static FdWriter writer(STDOUT_FILENO);
  return writer;
}

FdWriter& StderrWriter() {
  static RoutedFdWriter writer(STDERR_FILENO);
  return writer;
}

}  // namespace vantlib
