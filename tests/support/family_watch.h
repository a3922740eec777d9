#pragma once

#include <chrono>
#include <string>

#include "vantlib/base/unique_fd.h"

namespace corvanta::testing {

// Tells a test when the processes of a script it planted run and when every one of them has
// ended, whoever their parent is. It makes a FIFO and holds its read end; each process that
// holds the FIFO open for writing keeps it from its end of file. A script opens it for writing
// with `exec 3>'PATH'`, writes a line (WaitForStart), and whatever it starts next holds it too.
class FamilyWatch {
 public:
  explicit FamilyWatch(std::string path);
  FamilyWatch(const FamilyWatch&) = delete;
  FamilyWatch& operator=(const FamilyWatch&) = delete;

  const std::string& path() const { return path_; }
  // A script body that says it has started, starts a process of its own and waits with it
  // until both are killed.
  std::string SpawningScript() const;
  // False when the FIFO could not be made.
  bool ready() const { return reader_.get() >= 0; }
  // Waits for the first line; false after `timeout`.
  bool WaitForStart(std::chrono::milliseconds timeout);
  // Waits until no process holds the FIFO for writing any more; false after `timeout`.
  bool WaitForEnd(std::chrono::milliseconds timeout);

 private:
  // Waits until the FIFO is readable; the bytes read, 0 at its end, -1 after `timeout`.
  long Read(std::chrono::milliseconds timeout);

  std::string path_;
  vantlib::UniqueFd reader_;
};

}  // namespace corvanta::testing
