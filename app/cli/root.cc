/*
 * Builds the tool's command tree, runs it on the program's words and turns the outcome into an
 * exit code. Run splits off the invocation path, which names the root, and Execute picks the
 * command whose callback does the work. The callbacks hold copies of the action and of the output
 * references, so the writers behind io must outlive the tree.
 */
#include "app/cli/root.h"

#include <fmt/format.h>

#include "app/build_settings.h"
#include "app/console/printer.h"

namespace corvanta::cli {

using vantlib::Error;

namespace {

std::unique_ptr<Command> NewDiagnoseCommand(const Actions& actions) {
  auto cmd =
      std::make_unique<Command>("diagnose", "Test connectivity to Corvanta services", Command::ArgRule::kNone,
                                [diagnose = actions.diagnose](Command& self, const std::vector<std::string>&) {
                                  // Command::Run has parsed the flags by now, so this is the
                                  // user's path or, without -o, the default one.
                                  return diagnose(self.flags().GetString("output"));
                                });
  cmd->flags().AddString("output", 'o', std::string(kDefaultOutputFile), "path to write diagnostic log results");
  return cmd;
}

std::unique_ptr<Command> NewVersionCommand(Io io) {
  // With kUnchecked and no sub-commands, extra words after "version" are ignored.
  return std::make_unique<Command>("version", "Show application version", Command::ArgRule::kUnchecked,
                                   [io](Command&, const std::vector<std::string>&) {
                                     std::string line = VersionLine(kRootDescription, Settings().product_version,
                                                                    ExtractCommitHash());
                                     [[maybe_unused]] vantlib::WriteResult ignored = io.out.Write(line);
                                     return Error();
                                   });
}

// The root command named after `argv0` (the invocation path; kToolName when empty) with
// `diagnose` and `version` below it.
std::unique_ptr<Command> NewRootCommand(const std::string& argv0, const Actions& actions, Io io) {
  auto root = std::make_unique<Command>(std::string(kToolName), std::string(kRootDescription));
  root->AddCommand(NewDiagnoseCommand(actions));
  root->AddCommand(NewVersionCommand(io));
  // The invocation path names the root in help and errors (up to its first blank).
  if (!argv0.empty()) root->set_use(argv0);
  return root;
}

}  // namespace

std::string VersionLine(std::string_view description, std::string_view version, const CommitHash& revision) {
  // A description "Tool", version "1.2" and revision "abc" give "Tool v1.2 (build abc)".
  if (revision.found) return fmt::format("{} v{} (build {})\n", description, version, revision.value);
  return fmt::format("{} v{}\n", description, version);
}

int Run(const std::vector<std::string>& argv, const Actions& actions, Io io) {
  std::string argv0 = argv.empty() ? "" : argv[0];
  // An empty argv is passed on as it is, since begin() + 1 would lie past its end. The root then
  // shows its help and the result is 0.
  std::vector<std::string> args = argv.empty() ? argv : std::vector<std::string>(argv.begin() + 1, argv.end());
  std::unique_ptr<Command> root = NewRootCommand(argv0, actions, io);
  Error err = root->Execute(args, io);
  if (!err) return 0;
  // Execute has already shown the error and a usage hint or block; this adds the bare message as
  // the last line.
  [[maybe_unused]] vantlib::WriteResult ignored = io.err.Write(err.message() + "\n");
  return 1;
}

void PrintBanner() {
  console::Printf(console::Color::kCyan, "Corvanta Support Tool v{}", Settings().product_version);
}

}  // namespace corvanta::cli
