/*
 * Finds the command that a command line names, runs it and prints its help or error. Execute
 * climbs to the root, adds the help command and lets Find consume one command name per level; Run
 * then parses the remaining words as flags and calls the command's callback. A help request
 * travels back as the ErrHelp error, which Execute turns into a help screen and a success. Parents
 * own their children, while each child keeps a plain pointer to its parent.
 */
#include "app/cli/command.h"

#include <fmt/format.h>

#include <algorithm>

#include "vantlib/base/ascii.h"
#include "vantlib/base/text_forms.h"

namespace corvanta::cli {

using vantlib::Error;

namespace {

constexpr size_t kMinNamePadding = 11;
// Two edits are enough for a swapped pair of letters: "verison" becomes "version" by two
// substitutions.
constexpr int kSuggestionDistance = 2;

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// A word that looks like a flag whose value is the next word ("--name" or "-n" of a flag
// that needs a value, or of an unknown flag).
bool TakesNextWord(const std::string& word, const FlagSet& flags) {
  // A word such as "--output=x" already carries its value, so the word after it can still be a
  // command name.
  if (word.find('=') != std::string::npos) return false;
  if (StartsWith(word, "--") && !flags.NeedsNoValue(std::string_view(word).substr(2))) return true;
  return word.size() == 2 && word[0] == '-' && !flags.ShorthandNeedsNoValue(std::string_view(word).substr(1));
}

void Write(vantlib::Writer& writer, std::string_view text) {
  [[maybe_unused]] vantlib::WriteResult ignored = writer.Write(text);
}

}  // namespace

// Keeps one row of the edit table: row[j] is the cost of turning the first i letters of a into the
// first j letters of b. The saved diagonal is the previous row's value at j - 1, which the loop
// has already overwritten. For "ab" and "b" the row goes from 0 1 to 1 1 to 2 1, so the distance
// is 1.
int LevenshteinDistance(const std::string& a_in, const std::string& b_in, bool ignore_case) {
  std::string a = ignore_case ? vantlib::ascii::ToLower(a_in) : a_in;
  std::string b = ignore_case ? vantlib::ascii::ToLower(b_in) : b_in;
  std::vector<int> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = static_cast<int>(j);
  for (size_t i = 1; i <= a.size(); ++i) {
    int diagonal = row[0];
    row[0] = static_cast<int>(i);
    for (size_t j = 1; j <= b.size(); ++j) {
      int above = row[j];
      int cost = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + cost});
      diagonal = above;
    }
  }
  return row[b.size()];
}

Command::Command(std::string use, std::string short_description, ArgRule rule, RunFunc run)
    : use_(std::move(use)), short_description_(std::move(short_description)), rule_(rule), run_(std::move(run)) {}

// With no blank in use_, find returns npos and substr keeps the whole text.
std::string Command::Name() const { return use_.substr(0, use_.find(' ')); }

std::string Command::CommandPath() const { return parent_ ? parent_->CommandPath() + " " + Name() : Name(); }

// Takes ownership. The returned reference stays valid when more children are added, because the
// vector moves only the owning pointers and not the commands.
Command& Command::AddCommand(std::unique_ptr<Command> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

bool Command::IsAvailableCommand() const {
  // The generated help command does not count as available, so it can't by itself make its parent
  // show a command list.
  if (parent_ && parent_->help_command_ == this) return false;
  return Runnable() ||
         std::any_of(children_.begin(), children_.end(), [](const auto& c) { return c->IsAvailableCommand(); });
}

std::vector<Command*> Command::SortedChildren() const {
  std::vector<Command*> sorted;
  for (const auto& child : children_) sorted.push_back(child.get());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
  return sorted;
}

// The help flag exists only once a command runs or its help is shown, so the words before
// that are split as if it were unknown.
void Command::InitDefaultHelpFlag() {
  // The lookup keeps a help flag that the command defined itself, and makes repeated calls
  // harmless.
  if (flags_.Lookup("help") == nullptr) flags_.AddBool("help", 'h', "help for " + Name());
}

void Command::InitDefaultHelpCmd() {
  // A command without children gets no help command, and a second Execute does not add another
  // one.
  if (!HasSubCommands() || help_command_ != nullptr) return;
  // Run hands this command to RunHelpCommand, so the callback's body is not reached. It must still
  // be set: without one Runnable() is false, and Run would return ErrHelp before getting there.
  auto help =
      std::make_unique<Command>("help [command]", "Help about any command", ArgRule::kUnchecked,
                                [](Command&, const std::vector<std::string>&) -> Error { return Error(); });
  help->set_long_description("Help provides help for any command in the application.\nSimply type " + Name() +
                             " help [path to command] for full details.");
  help_command_ = &AddCommand(std::move(help));
}

std::string Command::UseLine() {
  std::string line = parent_ ? parent_->CommandPath() + " " + use_ : use_;
  if (!flags_.empty() && line.find("[flags]") == std::string::npos) line += " [flags]";
  return line;
}

std::string Command::UsageString() {
  std::string out = "Usage:";
  if (Runnable()) out += "\n  " + UseLine();
  const bool has_available =
      std::any_of(children_.begin(), children_.end(), [](const auto& c) { return c->IsAvailableCommand(); });
  if (has_available) {
    out += "\n  " + CommandPath() + " [command]";
    size_t padding = kMinNamePadding;
    // The column fits the longest name of all children, including those that the loop below leaves
    // out.
    for (const auto& child : children_) padding = std::max(padding, child->Name().size());
    out += "\n\nAvailable Commands:";
    for (const Command* child : SortedChildren()) {
      // The help command fails IsAvailableCommand by design, so it is let through by its name.
      if (!child->IsAvailableCommand() && child->Name() != "help") continue;
      out += fmt::format("\n  {:<{}} {}", child->Name(), padding, child->short_description_);
    }
  }
  if (!flags_.empty()) out += "\n\nFlags:\n" + flags_.FlagUsages();
  if (has_available) {
    out += "\n\nUse \"" + CommandPath() + " [command] --help\" for more information about a command.";
  }
  return out + "\n";
}

std::string Command::HelpString() {
  const std::string& description = long_description_.empty() ? short_description_ : long_description_;
  std::string out;
  if (!description.empty()) out = description + "\n\n";
  if (Runnable() || HasSubCommands()) out += UsageString();
  return out;
}

Command* Command::FindNext(const std::string& word) const {
  for (const auto& child : children_) {
    if (child->Name() == word) return child.get();
  }
  return nullptr;
}

// The positional words among `args`, skipping flags and the values they would take.
std::vector<std::string> Command::StripFlags(std::vector<std::string> args) {
  std::vector<std::string> commands;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--") break;
    if (StartsWith(word, "-") && TakesNextWord(word, flags_)) {
      // At most one word is left and the flag takes it as its value, so no command name can
      // follow. For "-o x" at i = 0 this is 2 - 0 - 1 = 1.
      if (args.size() - i - 1 <= 1) break;
      ++i;
      continue;
    }
    if (!word.empty() && word[0] != '-') commands.push_back(word);
  }
  return commands;
}

// `args` without the first positional occurrence of `word`.
std::vector<std::string> Command::ArgsMinusFirst(const std::vector<std::string>& args, const std::string& word) {
  for (size_t pos = 0; pos < args.size(); ++pos) {
    const std::string& s = args[pos];
    if (s == "--") break;
    // Must skip flag values just as StripFlags does, or a value equal to the command's name would
    // be removed in its place. In "-o version version" the second "version" goes and "-o version"
    // remains.
    if (StartsWith(s, "-") && TakesNextWord(s, flags_)) {
      ++pos;
      continue;
    }
    if (!StartsWith(s, "-") && s == word) {
      std::vector<std::string> rest(args.begin(), args.begin() + static_cast<long>(pos));
      rest.insert(rest.end(), args.begin() + static_cast<long>(pos) + 1, args.end());
      return rest;
    }
  }
  return args;
}

Command::Found Command::Find(const std::vector<std::string>& args) {
  Command* command = this;
  std::vector<std::string> rest = args;
  for (;;) {
    // Each level splits the words by its own flags only. For "-o x diagnose" the root does not
    // know -o, assumes that it takes "x", and so still finds "diagnose"; the words left for that
    // command are "-o x".
    std::vector<std::string> words = command->StripFlags(rest);
    if (words.empty()) break;
    Command* next = command->FindNext(words[0]);
    if (next == nullptr) break;
    rest = command->ArgsMinusFirst(rest, words[0]);
    command = next;
  }
  Found found{command, rest, Error()};
  // Only a root with sub-commands rejects a leftover word here. Below the root, leftover words
  // stay in args for Run to judge.
  if (command->rule_ == ArgRule::kUnchecked && command->HasSubCommands() && command->parent_ == nullptr) {
    std::vector<std::string> words = command->StripFlags(rest);
    if (!words.empty()) {
      found.err = Error::New(fmt::format("unknown command {} for {}{}", vantlib::text::Quote(words[0]),
                                         vantlib::text::Quote(command->CommandPath()),
                                         command->FindSuggestions(words[0])));
    }
  }
  return found;
}

std::string Command::FindSuggestions(const std::string& word) const {
  std::string block;
  for (const auto& child : children_) {
    if (!child->IsAvailableCommand()) continue;
    const std::string name = child->Name();
    bool close = LevenshteinDistance(word, name, true) <= kSuggestionDistance;
    // A prefix counts however far away it is: "ver" is four edits from "version" but still
    // suggests it.
    bool prefix = StartsWith(vantlib::ascii::ToLower(name), vantlib::ascii::ToLower(word));
    if (close || prefix) block += "\t" + name + "\n";
  }
  return block.empty() ? "" : "\n\nDid you mean this?\n" + block;
}

Error Command::Execute(const std::vector<std::string>& args, Io io) {
  // Starting from any command runs the whole tree, so args are always read from the root down.
  if (parent_ != nullptr) return parent_->Execute(args, io);
  InitDefaultHelpCmd();
  Found found = Find(args);
  if (found.err) {
    Write(io.err, "Error: " + found.err.message() + "\n");
    Write(io.err, fmt::format("Run '{} --help' for usage.\n", found.command->CommandPath()));
    return found.err;
  }
  Command& command = *found.command;
  Error err = command.Run(found.args, io);
  if (!err) return Error();
  // Asking for help is no failure: the screen goes to the normal output and the caller sees
  // success.
  if (err.Is(ErrHelp())) {
    Write(io.out, command.HelpString());
    return Error();
  }
  Write(io.err, "Error: " + err.message() + "\n");
  Write(io.err, command.UsageString() + "\n");
  return err;
}

Error Command::Run(const std::vector<std::string>& args, Io io) {
  // Has to come before Parse, which would otherwise not know -h and --help, and before any help
  // text that lists the flags.
  InitDefaultHelpFlag();
  if (Error err = flags_.Parse(args)) return err;
  // Tested before the argument count, so "diagnose extra --help" shows help and not an error. A
  // command without a callback, such as a bare root, ends here too.
  if (flags_.GetBool("help") || !Runnable()) return ErrHelp();
  const std::vector<std::string>& positional = flags_.args();
  if (rule_ == ArgRule::kNone && !positional.empty()) {
    return Error::New(fmt::format("accepts 0 arg(s), received {}", positional.size()));
  }
  if (parent_ != nullptr && parent_->help_command_ == this) return RunHelpCommand(positional, io);
  return run_(*this, positional);
}

// `help [command]`: the help screen of the named command, or an unknown topic message.
Error Command::RunHelpCommand(const std::vector<std::string>& args, Io io) {
  Command* root = this;
  while (root->parent_ != nullptr) root = root->parent_;
  // With no words Find returns the root itself, so a plain "help" shows the root's screen.
  Found found = root->Find(args);
  if (found.err) {
    Write(io.err, "Unknown help topic " + vantlib::text::BackquotedWordList(args) + "\n");
    Write(io.err, root->UsageString());
    return Error();
  }
  // The named command has not gone through Run, so its help flag must be added here to appear on
  // the screen.
  found.command->InitDefaultHelpFlag();
  Write(io.out, found.command->HelpString());
  return Error();
}

}  // namespace corvanta::cli
