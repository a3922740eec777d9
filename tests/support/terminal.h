#pragma once

namespace corvanta::testing {

// A pseudo-terminal pair (80x24), both ends close-on-exec, output post-processing off so
// the reader sees the bytes exactly as written. Returns 0 or an errno code.
int OpenTerminal(int* master, int* slave);

}  // namespace corvanta::testing
