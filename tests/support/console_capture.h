#pragma once

#include <string>
#include <string_view>

#include "app/console/printer.h"
#include "vantlib/base/writer.h"

namespace corvanta::testing {

// A writer that keeps everything in memory; can be told to fail or to accept less.
class StringWriter : public vantlib::Writer {
 public:
  vantlib::WriteResult Write(std::string_view p) override {
    if (fail_with) return {0, fail_with};
    size_t n = accept_at_most < p.size() ? accept_at_most : p.size();
    data.append(p.substr(0, n));
    ++writes;
    return {n, {}};
  }

  std::string data;
  int writes = 0;
  vantlib::Error fail_with;
  size_t accept_at_most = static_cast<size_t>(-1);
};

// Points the console printer at a StringWriter for the lifetime of the capture.
class ConsoleCapture {
 public:
  ConsoleCapture() { console::SetOutput(writer_); }
  ~ConsoleCapture() { console::SetOutput(vantlib::StdoutWriter()); }
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  const std::string& text() const { return writer_.data; }

 private:
  StringWriter writer_;
};

}  // namespace corvanta::testing
