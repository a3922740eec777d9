#pragma once

namespace vantlib {

// Opens the null device onto each of standard input, output and error that is closed. Called
// first thing in main, before anything opens a descriptor: otherwise the next descriptor
// opened (a pipe, a log file) would take the number of a closed standard one, and whatever the
// program writes to "standard error" would land in it.
void OpenClosedStandardDescriptors();

}  // namespace vantlib
