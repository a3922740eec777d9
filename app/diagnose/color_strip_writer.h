#pragma once

#include <regex>
#include <string_view>

#include "vantlib/base/writer.h"

namespace corvanta::diagnose {

// The pattern of a terminal colour sequence: ESC "[" digits-and-semicolons "m".
std::regex ColorSequencePattern();

// Removes colour sequences before passing the rest on in one write, so the diagnosis log
// file holds the transcript as plain text.
class ColorStripWriter : public vantlib::Writer {
 public:
  ColorStripWriter(std::regex color_codes, vantlib::Writer& w) : color_codes_(std::move(color_codes)), w_(w) {}

  // Reports the whole input as written when the stripped remainder was written in full,
  // so a tee in front sees a complete write.
  vantlib::WriteResult Write(std::string_view p) override;

 private:
  std::regex color_codes_;
  vantlib::Writer& w_;
};

}  // namespace corvanta::diagnose
