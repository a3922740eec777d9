#pragma once

#include <string>
#include <vector>

#include "app/console/printer.h"
#include "app/diagnose/failed_steps.h"
#include "vantlib/base/writer.h"

// The end of a failed run on a terminal: why each failed step failed, at once, without a second
// run at debug level. Not part of the transcript: it never reaches the log file, a pipe or a file.
namespace corvanta::diagnose {

// A heading that sets the block apart from the transcript, one line per cause, and how to hand
// the causes to support; nothing when there are no causes.
std::vector<std::string> CausesBlock(const FailedSteps& failed);

// The block of `failed` printed to `out`, when standard output is a terminal and TERM is not
// "dumb": dim with colour, escaped and cut to the terminal's width.
void ShowCausesOnTerminal(const console::Printer& out, const FailedSteps& failed);

}  // namespace corvanta::diagnose
