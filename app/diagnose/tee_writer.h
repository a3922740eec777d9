#pragma once

#include <string_view>
#include <vector>

#include "vantlib/base/writer.h"

namespace corvanta::diagnose {

// Writes every piece to each destination in order. A destination that fails or accepts less
// than offered does not keep the piece from the later ones: the log file, after the terminal,
// is the record that goes to support, and it must stay whole when the terminal side is a pipe
// whose reader has gone (`| head`). A destination whose reader has gone (broken pipe) is not
// written to again. The result is the first failure, if any.
class TeeWriter : public vantlib::Writer {
 public:
  explicit TeeWriter(std::vector<vantlib::Writer*> destinations);

  vantlib::WriteResult Write(std::string_view p) override;

 private:
  struct Destination {
    vantlib::Writer* writer;
    bool reader_gone = false;
  };
  std::vector<Destination> destinations_;
};

}  // namespace corvanta::diagnose
