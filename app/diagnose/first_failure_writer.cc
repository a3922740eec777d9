/*
 * Forwards each write, hands its result back unchanged, and keeps only the first error or short
 * count it sees.
 */
#include "app/diagnose/first_failure_writer.h"

namespace corvanta::diagnose {

vantlib::WriteResult FirstFailureWriter::Write(std::string_view p) {
  vantlib::WriteResult result = w_.Write(p);
  if (!first_failure_) {
    if (result.err) {
      first_failure_ = result.err;
    } else if (result.n < p.size()) {
      first_failure_ = vantlib::ErrShortWrite();
    }
  }
  return result;
}

}  // namespace corvanta::diagnose
