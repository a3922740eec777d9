/*
 * Stores one command's flags by name and fills in their values from the words of a command line.
 * Parse walks the words once and passes each flag word to ParseLong or ParseShort, which may take
 * the following word as a value by moving the shared iterator on. Both end in Set, the one place
 * where a parsed value is checked and stored. Flags must be added before Parse, since an undefined
 * one is an error or, for -h and --help, a help request.
 */
#include "app/cli/flag_set.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "vantlib/base/text_forms.h"

namespace corvanta::cli {

using vantlib::Error;
using vantlib::text::Quote;
using vantlib::text::QuoteChar;

const Error& ErrHelp() {
  static const Error error = Error::Sentinel("help requested");
  return error;
}

namespace {

// The words a switch accepts as true or false.
std::optional<bool> ParseBool(std::string_view text) {
  // Only these exact spellings count; a mix such as "tRUE" is refused.
  static const std::string_view kTrue[] = {"1", "t", "T", "TRUE", "true", "True"};
  static const std::string_view kFalse[] = {"0", "f", "F", "FALSE", "false", "False"};
  if (std::find(std::begin(kTrue), std::end(kTrue), text) != std::end(kTrue)) return true;
  if (std::find(std::begin(kFalse), std::end(kFalse), text) != std::end(kFalse)) return false;
  return std::nullopt;
}

}  // namespace

void FlagSet::AddString(std::string name, char shorthand, std::string default_value, std::string usage) {
  // The name is copied into the flag here because the next line moves it away as the map key.
  // Adding a name again replaces the earlier flag, value included.
  Flag flag{name, shorthand, std::move(usage), false, default_value, default_value};
  flags_.insert_or_assign(std::move(name), std::move(flag));
}

void FlagSet::AddBool(std::string name, char shorthand, std::string usage) {
  Flag flag{name, shorthand, std::move(usage), true, "false", "false"};
  flags_.insert_or_assign(std::move(name), std::move(flag));
}

const FlagSet::Flag* FlagSet::Lookup(std::string_view name) const {
  auto it = flags_.find(name);
  return it == flags_.end() ? nullptr : &it->second;
}

const FlagSet::Flag* FlagSet::ShorthandLookup(char shorthand) const {
  for (const auto& [name, flag] : flags_) {
    // A shorthand of 0 means none, so flags without a letter must never match. If two flags share
    // a letter, the first by name wins.
    if (flag.shorthand != 0 && flag.shorthand == shorthand) return &flag;
  }
  return nullptr;
}

// Dropping const is sound because this overload runs on a non-const FlagSet, whose flags are not
// const either.
FlagSet::Flag* FlagSet::Find(std::string_view name) { return const_cast<Flag*>(Lookup(name)); }

FlagSet::Flag* FlagSet::FindShorthand(char shorthand) { return const_cast<Flag*>(ShorthandLookup(shorthand)); }

bool FlagSet::NeedsNoValue(std::string_view name) const {
  const Flag* flag = Lookup(name);
  // An unknown flag yields false, so Command assumes that it takes the next word.
  return flag != nullptr && flag->is_bool;
}

bool FlagSet::ShorthandNeedsNoValue(std::string_view letters) const {
  if (letters.empty()) return false;
  const Flag* flag = ShorthandLookup(letters[0]);
  return flag != nullptr && flag->is_bool;
}

bool FlagSet::GetBool(std::string_view name) const {
  const Flag* flag = Lookup(name);
  return flag != nullptr && ParseBool(flag->value).value_or(false);
}

std::string FlagSet::GetString(std::string_view name) const {
  const Flag* flag = Lookup(name);
  return flag ? flag->value : "";
}

Error FlagSet::Set(Flag& flag, const std::string& value) {
  if (flag.is_bool) {
    std::optional<bool> parsed = ParseBool(value);
    if (!parsed) {
      std::string flag_name =
          flag.shorthand ? fmt::format("-{}, --{}", flag.shorthand, flag.name) : "--" + flag.name;
      return Error::New(
          fmt::format("invalid argument {} for {} flag: strconv.ParseBool: parsing {}: invalid syntax",
                      Quote(value), Quote(flag_name), Quote(value)));
    }
    // Stored in one spelling, so "1", "T" and "True" all read back as "true".
    flag.value = *parsed ? "true" : "false";
    return Error();
  }
  flag.value = value;
  return Error();
}

Error FlagSet::Parse(const std::vector<std::string>& args) {
  // Only the positionals are reset; flag values set by an earlier Parse stay.
  args_.clear();
  for (auto it = args.begin(); it != args.end();) {
    // The iterator moves on before the word is handled, so the helpers see the following word as
    // next and can consume it.
    const std::string& word = *it++;
    // An empty word and a lone "-" are positionals, not flags.
    if (word.size() < 2 || word[0] != '-') {
      args_.push_back(word);
      continue;
    }
    if (word == "--") {
      args_.insert(args_.end(), it, args.end());
      break;
    }
    Error err = word[1] == '-' ? ParseLong(word, it, args.end()) : ParseShort(word, it, args.end());
    // Stops at the first bad word; flags set before it keep their new values.
    if (err) return err;
  }
  return Error();
}

Error FlagSet::ParseLong(const std::string& word, std::vector<std::string>::const_iterator& next,
                         std::vector<std::string>::const_iterator end) {
  std::string_view name = std::string_view(word).substr(2);
  // Refuses forms such as "---x" and "--=x". A bare "--" does not get here, as Parse handles it
  // first.
  if (name.empty() || name[0] == '-' || name[0] == '=') {
    return Error::New("bad flag syntax: " + word);
  }
  // Splits at the first '=' only, so "--output=a=b" gives output the value "a=b".
  size_t equals = name.find('=');
  std::string_view key = name.substr(0, equals);
  Flag* flag = Find(key);
  if (flag == nullptr) {
    if (key == "help") return ErrHelp();
    return Error::New(fmt::format("unknown flag: --{}", key));
  }
  std::string value;
  if (equals != std::string_view::npos) {
    value = name.substr(equals + 1);
  } else if (flag->is_bool) {
    value = "true";
  } else if (next != end) {
    // The next word is taken whatever it looks like, even when it starts with a dash.
    value = *next++;
  } else {
    return Error::New("flag needs an argument: " + word);
  }
  return Set(*flag, value);
}

Error FlagSet::ParseShort(const std::string& word, std::vector<std::string>::const_iterator& next,
                          std::vector<std::string>::const_iterator end) {
  std::string_view letters = std::string_view(word).substr(1);
  // Each round handles one letter. With a switch h and a text flag o, "-hofile" first sets h to
  // "true" and leaves "ofile"; then o takes "file" and nothing is left.
  while (!letters.empty()) {
    const char letter = letters[0];
    Flag* flag = FindShorthand(letter);
    if (flag == nullptr) {
      if (letter == 'h') return ErrHelp();
      return Error::New(fmt::format("unknown shorthand flag: {} in -{}",
                                    QuoteChar(static_cast<unsigned char>(letter)), letters));
    }
    std::string value;
    std::string_view rest = letters.substr(1);
    // Tested before the switch case, so that "-h=false" can turn a switch off.
    if (letters.size() > 2 && letters[1] == '=') {
      value = letters.substr(2);  // -o=value
      rest = {};
    } else if (flag->is_bool) {
      value = "true";  // -h, and more letters may follow
    } else if (letters.size() > 1) {
      value = letters.substr(1);  // -ovalue
      rest = {};
    } else if (next != end) {
      value = *next++;  // -o value
    } else {
      return Error::New(fmt::format("flag needs an argument: {} in -{}",
                                    QuoteChar(static_cast<unsigned char>(letter)), letters));
    }
    if (Error err = Set(*flag, value)) return err;
    letters = rest;
  }
  return Error();
}

std::string FlagSet::FlagUsages() const {
  // Left parts first, to align every usage three blanks after the longest one.
  std::vector<std::pair<std::string, const Flag*>> lines;
  size_t widest = 0;
  for (const auto& [name, flag] : flags_) {
    // Without a shorthand, six blanks stand in for the width of "  -o, ", so the long names line
    // up.
    std::string left =
        flag.shorthand ? fmt::format("  -{}, --{}", flag.shorthand, name) : fmt::format("      --{}", name);
    if (!flag.is_bool) left += " string";
    widest = std::max(widest, left.size());
    lines.emplace_back(std::move(left), &flag);
  }
  std::string out;
  for (const auto& [left, flag] : lines) {
    if (!out.empty()) out += '\n';
    // With "  -h, --help" (12 characters) and "  -o, --output string" (21), widest is 21: the
    // first gets 21 - 12 + 3 = 12 blanks, the second 3.
    out += left + std::string(widest - left.size() + 3, ' ') + flag->usage;
    if (!flag->is_bool && !flag->default_value.empty()) {
      out += " (default " + Quote(flag->default_value) + ")";
    }
  }
  return out;
}

}  // namespace corvanta::cli
