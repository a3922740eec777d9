/*
 * Passes one write to several writers in turn, remembering for each whether its reader has gone.
 */
#include "app/diagnose/tee_writer.h"

#include <cerrno>

namespace corvanta::diagnose {

TeeWriter::TeeWriter(std::vector<vantlib::Writer*> destinations) {
  for (vantlib::Writer* writer : destinations) destinations_.push_back({writer});
}

vantlib::WriteResult TeeWriter::Write(std::string_view p) {
  // Starts as full success, which is also the result when every destination is skipped.
  vantlib::WriteResult first_failure{p.size(), vantlib::Error()};
  for (Destination& destination : destinations_) {
    if (destination.reader_gone) continue;
    vantlib::WriteResult result = destination.writer->Write(p);
    vantlib::Error err = result.err;
    // Accepting 3 of 5 bytes without an error counts as a failure, with n = 3.
    if (!err && result.n != p.size()) err = vantlib::ErrShortWrite();
    if (!err) continue;
    if (err.SystemCode() == EPIPE) destination.reader_gone = true;
    if (!first_failure.err) first_failure = {result.n, err};
  }
  return first_failure;
}

}  // namespace corvanta::diagnose
