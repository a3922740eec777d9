#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vantlib/base/error.h"

// The flags of one command and the parsing of its words into flag values and positionals.
namespace corvanta::cli {

// Returned by Parse for a help request through an undefined -h or --help.
const vantlib::Error& ErrHelp();  // "help requested"

class FlagSet {
 public:
  struct Flag {
    std::string name;
    char shorthand = 0;  // 0: none
    std::string usage;
    bool is_bool = false;
    std::string default_value;
    std::string value;
  };

  // A text flag; its help line shows " string" and a non-empty default.
  void AddString(std::string name, char shorthand, std::string default_value, std::string usage);
  // A switch: given without a value it is "true".
  void AddBool(std::string name, char shorthand, std::string usage);

  const Flag* Lookup(std::string_view name) const;
  const Flag* ShorthandLookup(char shorthand) const;
  // Whether a flag of that name (or, for ShorthandNeedsNoValue, whose shorthand is the
  // first letter) is known and takes no value word.
  bool NeedsNoValue(std::string_view name) const;
  bool ShorthandNeedsNoValue(std::string_view letters) const;
  bool empty() const { return flags_.empty(); }

  // Parses flags anywhere among `args`; "--" ends them. Words that are not flags, and all
  // words after "--", become args().
  vantlib::Error Parse(const std::vector<std::string>& args);
  const std::vector<std::string>& args() const { return args_; }
  bool GetBool(std::string_view name) const;
  std::string GetString(std::string_view name) const;

  // One line per flag, sorted by name, usages aligned in one column; no final line break.
  std::string FlagUsages() const;

 private:
  Flag* Find(std::string_view name);
  Flag* FindShorthand(char shorthand);
  vantlib::Error Set(Flag& flag, const std::string& value);
  vantlib::Error ParseLong(const std::string& word, std::vector<std::string>::const_iterator& next,
                           std::vector<std::string>::const_iterator end);
  vantlib::Error ParseShort(const std::string& word, std::vector<std::string>::const_iterator& next,
                            std::vector<std::string>::const_iterator end);

  std::map<std::string, Flag, std::less<>> flags_;  // sorted by name, as help lists them
  std::vector<std::string> args_;
};

}  // namespace corvanta::cli
