#pragma once

#include <string>

namespace corvanta::testing {

// A pseudo-terminal pair (80x24), both ends close-on-exec, output post-processing off so
// the reader sees the bytes exactly as written. Returns 0 or an errno code.
int OpenTerminal(int* master, int* slave);

// What a terminal shows once `bytes` were written to it: carriage return, line feed (with the
// carriage return a terminal adds), erase-line and colour sequences take effect; any other
// byte is shown, so nothing else can hide there. Rows are joined by line feeds.
std::string FinalScreen(const std::string& bytes);

// `bytes` without the erase-line sequences ("\r" then ESC [2K) that clear a status line.
std::string WithoutLineErasing(std::string bytes);

}  // namespace corvanta::testing
