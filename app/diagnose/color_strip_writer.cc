/*
 * Strips colour sequences from each piece on its own and keeps nothing between calls, so a
 * sequence must arrive whole in one write to be removed.
 */
#include "app/diagnose/color_strip_writer.h"

#include <iterator>
#include <string>

namespace corvanta::diagnose {

std::regex ColorSequencePattern() { return std::regex("\x1b\\[[0-9;]*m"); }

vantlib::WriteResult ColorStripWriter::Write(std::string_view p) {
  std::string stripped;
  std::regex_replace(std::back_inserter(stripped), p.begin(), p.end(), color_codes_, "");
  vantlib::WriteResult result = w_.Write(stripped);
  if (result.err) return {0, result.err};
  // Compared with the stripped size: "\x1b[31mabc" is complete at 3 bytes, not 8. A partial count
  // would not be in input bytes, so 0 is returned.
  if (result.n < stripped.size()) return {0, vantlib::ErrShortWrite()};
  return {p.size(), vantlib::Error()};
}

}  // namespace corvanta::diagnose
