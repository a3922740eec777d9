#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/cli/flag_set.h"
#include "vantlib/base/error.h"
#include "vantlib/base/writer.h"

// A small command tree: sub-commands, flags, generated help screens, suggestions for
// mistyped commands and the error texts shown for bad command lines.
namespace corvanta::cli {

// Where a run writes: help screens to `out`; errors, usage blocks and unknown help topics
// to `err`.
struct Io {
  vantlib::Writer& out;
  vantlib::Writer& err;
};

class Command {
 public:
  using RunFunc = std::function<vantlib::Error(Command& cmd, const std::vector<std::string>& args)>;

  enum class ArgRule {
    kUnchecked,  // a command with sub-commands rejects an unknown first word; others take any
    kNone,       // exactly zero positional arguments
  };

  Command(std::string use, std::string short_description, ArgRule rule = ArgRule::kUnchecked,
          RunFunc run = nullptr);

  // The first word of the usage line.
  std::string Name() const;
  // The names from the root down to this command, separated by blanks.
  std::string CommandPath() const;
  const std::string& use() const { return use_; }
  void set_use(std::string use) { use_ = std::move(use); }
  void set_long_description(std::string text) { long_description_ = std::move(text); }
  FlagSet& flags() { return flags_; }
  Command* parent() const { return parent_; }

  Command& AddCommand(std::unique_ptr<Command> child);

  // Parses `args` (the words after the program name), runs the selected command and
  // returns its error, or the error of a bad command line; everything the user is shown
  // goes to `io` as it would on a terminal.
  vantlib::Error Execute(const std::vector<std::string>& args, Io io);

  // The usage block ("Usage:" up to the final line break) and the whole help screen.
  std::string UsageString();
  std::string HelpString();

 private:
  bool Runnable() const { return static_cast<bool>(run_); }
  bool HasSubCommands() const { return !children_.empty(); }
  bool IsAvailableCommand() const;
  std::vector<Command*> SortedChildren() const;
  std::string UseLine();
  void InitDefaultHelpFlag();
  void InitDefaultHelpCmd();
  Command* FindNext(const std::string& word) const;
  std::vector<std::string> StripFlags(std::vector<std::string> args);
  std::vector<std::string> ArgsMinusFirst(const std::vector<std::string>& args, const std::string& word);
  struct Found {
    Command* command;
    std::vector<std::string> args;
    vantlib::Error err;
  };
  Found Find(const std::vector<std::string>& args);
  std::string FindSuggestions(const std::string& word) const;
  vantlib::Error Run(const std::vector<std::string>& args, Io io);
  vantlib::Error RunHelpCommand(const std::vector<std::string>& args, Io io);

  std::string use_;
  std::string short_description_;
  std::string long_description_;
  ArgRule rule_;
  RunFunc run_;
  FlagSet flags_;
  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> children_;
  Command* help_command_ = nullptr;
};

// Edit distance between two texts, optionally ignoring ASCII case.
int LevenshteinDistance(const std::string& a, const std::string& b, bool ignore_case);

}  // namespace corvanta::cli
