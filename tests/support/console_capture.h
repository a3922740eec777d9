#pragma once

#include <string>
#include <string_view>

#include "app/console/printer.h"
#include "app/console/status_line.h"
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

// A printer whose lines are kept in memory, without colour; its status line is the process's,
// which draws nothing unless standard output is a terminal.
class ConsoleCapture {
 public:
  ConsoleCapture() = default;
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  const console::Printer& printer() const { return printer_; }
  const std::string& text() const { return writer_.data; }

 private:
  StringWriter writer_;
  console::Printer printer_{writer_, false, console::Status()};
};

}  // namespace corvanta::testing
