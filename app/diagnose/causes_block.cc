/*
 * Builds the block of failure causes and writes it to the terminal after a failed run. The text is
 * built apart from the terminal checks, so it can be tested without a terminal.
 */
#include "app/diagnose/causes_block.h"

#include <unistd.h>

#include <cstdlib>

#include "app/cli/log_setup.h"
#include "app/cli/root.h"
#include "app/console/printer.h"
#include "app/console/status_line.h"
#include "app/console/terminal_text.h"

namespace corvanta::diagnose {

std::vector<std::string> CausesBlock(const FailedSteps& failed) {
  // The empty result makes ShowCausesOnTerminal print nothing, not even the heading.
  if (failed.lines().empty()) return {};
  std::vector<std::string> block = {"",
                                    "Why the failed steps failed (on this terminal only, not in the log file):"};
  for (const std::string& line : failed.lines()) block.push_back("  " + line);
  block.push_back("For support: " + std::string(cli::kLogLevelVariable) + "=debug " + std::string(cli::kToolName) +
                  " diagnose 2> causes.jsonl");
  return block;
}

void ShowCausesOnTerminal(const console::Printer& out, const FailedSteps& failed) {
  if (!console::DecideTerminalNotes(std::getenv("TERM"), ::isatty(STDOUT_FILENO) == 1)) return;
  std::vector<std::string> block = CausesBlock(failed);
  if (block.empty()) return;
  // Takes the status line away first, so that the note does not share a row with it.
  out.status().Clear();
  console::WriteTerminalNote(out.output(), out.color(), console::StdoutTerminalColumns(), block);
}

}  // namespace corvanta::diagnose
