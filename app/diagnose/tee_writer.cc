#include "app/diagnose/tee_writer.h"

namespace corvanta::diagnose {

vantlib::WriteResult TeeWriter::Write(std::string_view p) {
  for (vantlib::Writer* destination : destinations_) {
    vantlib::WriteResult result = destination->Write(p);
    if (result.err) return {result.n, result.err};
    if (result.n != p.size()) return {result.n, vantlib::ErrShortWrite()};
  }
  return {p.size(), vantlib::Error()};
}

}  // namespace corvanta::diagnose
