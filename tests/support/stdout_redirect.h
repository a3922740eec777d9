#pragma once

#include <string>

namespace corvanta::testing {

// Points the process's standard output (descriptor 1) at a file for the life of the object,
// for code under test that writes to standard output directly.
class StdoutRedirect {
 public:
  explicit StdoutRedirect(const std::string& path);
  ~StdoutRedirect();
  StdoutRedirect(const StdoutRedirect&) = delete;
  StdoutRedirect& operator=(const StdoutRedirect&) = delete;

  // Puts standard output back; later calls do nothing.
  void Restore();
  bool ok() const { return saved_ >= 0; }

 private:
  int saved_ = -1;
};

}  // namespace corvanta::testing
