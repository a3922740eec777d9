/*
 * Runs whole command lines through Run with captured output and a recording diagnose action, then
 * compares complete screens, error text and exit status with expected strings. RunCli does the run
 * and gathers what came out in an Outcome. The usage and help strings above the tests are shared:
 * help cases expect them on standard output, rejected command lines expect them on standard error
 * wrapped by Rejected. The last two tests call VersionLine and LevenshteinDistance directly.
 */
#include "app/cli/root.h"

#include <gtest/gtest.h>

#include "app/build_settings.h"
#include "tests/support/capture_writer.h"

namespace corvanta::cli {
namespace {

using corvanta::testing::CaptureWriter;

struct Outcome {
  std::string out;
  std::string err;
  // Run returns 0 or 1, so -1 cannot pass for a real result.
  int status = -1;
  std::vector<std::string> diagnose_runs;  // output file of each diagnose run
};

// Each call gets fresh writers and a fresh record, so runs do not affect each other. The action
// records its file name before it returns `diagnose_error`, so a failing run is recorded too; the
// default-constructed error counts as success.
Outcome RunCli(std::vector<std::string> argv, vantlib::Error diagnose_error = vantlib::Error()) {
  Outcome outcome;
  CaptureWriter out, err;
  // Captures locals by reference, which holds because the action is called only while Run is
  // executing below.
  Actions actions{[&](const std::string& output_file) {
    outcome.diagnose_runs.push_back(output_file);
    return diagnose_error;
  }};
  outcome.status = Run(argv, actions, {out, err});
  outcome.out = out.text();
  outcome.err = err.text();
  return outcome;
}

// Replaces each occurrence from left to right. The search resumes after the inserted text, so a
// `to` that contains `from` does not loop: "a" to "aa" in "aba" gives "aabaa". `from` must not be
// empty, since an empty string matches at every position and the loop would not end.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// ROOT (twice) and FLAGS (once) are placeholders that RootUsage fills in.
const std::string kRootUsageTemplate =
    "Usage:\n"
    "  ROOT [command]\n"
    "\n"
    "Available Commands:\n"
    "  diagnose    Test connectivity to Corvanta services\n"
    "  help        Help about any command\n"
    "  version     Show application version\n"
    "FLAGS"
    "\n"
    "Use \"ROOT [command] --help\" for more information about a command.\n";
// Begins with its own blank line, so leaving the block out still leaves exactly one blank line
// before the closing "Use ..." sentence.
const std::string kRootFlags =
    "\n"
    "Flags:\n"
    "  -h, --help   help for ROOT\n";

// FLAGS has to be filled before ROOT, because kRootFlags itself contains ROOT; the other way
// round, "help for ROOT" would stay in the result. `with_flags` is false for the screen that
// follows an unknown help topic, which has no flags block.
std::string RootUsage(const std::string& root = "./CorvantaSupport", bool with_flags = true) {
  return Replace(Replace(kRootUsageTemplate, "FLAGS", with_flags ? kRootFlags : ""), "ROOT", root);
}
std::string RootHelp(const std::string& root = "./CorvantaSupport") {
  return "Corvanta Support\n\n" + RootUsage(root);
}

// The default file name is spelled out rather than built from kDefaultOutputFile, so a changed
// default shows up as a failing comparison.
const std::string kDiagnoseUsage =
    "Usage:\n"
    "  ./CorvantaSupport diagnose [flags]\n"
    "\n"
    "Flags:\n"
    "  -h, --help            help for diagnose\n"
    "  -o, --output string   path to write diagnostic log results (default \"corvanta_diagnose_result.log\")\n";
// Built from kDiagnoseUsage during static initialization, which follows the order of definition
// within a source file, so it must stay below that string.
const std::string kDiagnoseHelp = "Test connectivity to Corvanta services\n\n" + kDiagnoseUsage;

// The flag column is as wide as its longest entry: here three blanks follow "--help", while the
// diagnose block needs twelve to line up with "--output string".
const std::string kVersionUsage =
    "Usage:\n"
    "  ./CorvantaSupport version [flags]\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for version\n";
const std::string kVersionHelp = "Show application version\n\n" + kVersionUsage;

// The invocation path appears in the description as well as in the usage line.
const std::string kHelpHelp =
    "Help provides help for any command in the application.\n"
    "Simply type ./CorvantaSupport help [path to command] for full details.\n"
    "\n"
    "Usage:\n"
    "  ./CorvantaSupport help [command] [flags]\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for help\n";

// What a rejected command line prints: the error, the usage block and a blank line, then
// the entry's echo of the error.
std::string Rejected(const std::string& message, const std::string& usage) {
  // `usage` already ends with a line break, so the "\n" after it makes the blank line.
  return "Error: " + message + "\n" + usage + "\n" + message + "\n";
}

// An unknown command gets a one-line hint instead of the usage block. The suggestions are part of
// the message, so they appear both in the error and in the echo; when present they end with a line
// break, which leaves a blank line after them in both places.
std::string UnknownCommand(const std::string& word, const std::string& suggestions) {
  std::string message = "unknown command \"" + word + "\" for \"./CorvantaSupport\"" + suggestions;
  return "Error: " + message + "\nRun './CorvantaSupport --help' for usage.\n" + message + "\n";
}

struct Case {
  std::vector<std::string> args;  // after the invocation path ./CorvantaSupport
  std::string out;
  std::string err;
  int status;
};

// Covers the command lines that must finish without running diagnose: help screens, the version
// line and rejections. An unknown help topic is the odd one out, as it writes to standard error
// yet exits with 0.
TEST(CommandLineTest, ScreensMessagesAndStatuses) {
  // Taken from the running build's own settings and revision, so the expectation holds for
  // whichever build is tested.
  const std::string version_line =
      VersionLine("Corvanta Support", Settings().product_version, ExtractCommitHash());
  // Grouped short flags are read from left to right and the error names what is left: in -hx the h
  // is consumed and x is reported in -x, while -xo fails at once and is named whole. A bad flag
  // wins over an earlier -h, so -ho asks for the argument of o rather than showing help. After
  // "--" a word is an argument, so "-o" there counts as one too many. Suggestions cover a
  // one-letter slip, a difference in case and the start of a name.
  const Case cases[] = {
      {.args = {}, .out = RootHelp(), .err = "", .status = 0},
      {.args = {"--help"}, .out = RootHelp(), .err = "", .status = 0},
      {.args = {"-h"}, .out = RootHelp(), .err = "", .status = 0},
      {.args = {"help"}, .out = RootHelp(), .err = "", .status = 0},
      {.args = {"help", "diagnose"}, .out = kDiagnoseHelp, .err = "", .status = 0},
      {.args = {"help", "diagnose", "extra"}, .out = kDiagnoseHelp, .err = "", .status = 0},
      {.args = {"diagnose", "--help"}, .out = kDiagnoseHelp, .err = "", .status = 0},
      {.args = {"diagnose", "-h"}, .out = kDiagnoseHelp, .err = "", .status = 0},
      {.args = {"--output", "x.log", "diagnose", "-h"}, .out = kDiagnoseHelp, .err = "", .status = 0},
      {.args = {"version", "--help"}, .out = kVersionHelp, .err = "", .status = 0},
      {.args = {"help", "version"}, .out = kVersionHelp, .err = "", .status = 0},
      {.args = {"help", "help"}, .out = kHelpHelp, .err = "", .status = 0},
      {.args = {"version"}, .out = version_line, .err = "", .status = 0},
      {.args = {"version", "a", "b"}, .out = version_line, .err = "", .status = 0},
      {.args = {"diagnos"},
       .out = "",
       .err = UnknownCommand("diagnos", "\n\nDid you mean this?\n\tdiagnose\n"),
       .status = 1},
      {.args = {"DIAGNOSE"},
       .out = "",
       .err = UnknownCommand("DIAGNOSE", "\n\nDid you mean this?\n\tdiagnose\n"),
       .status = 1},
      {.args = {"v"}, .out = "", .err = UnknownCommand("v", "\n\nDid you mean this?\n\tversion\n"), .status = 1},
      {.args = {"Ver"},
       .out = "",
       .err = UnknownCommand("Ver", "\n\nDid you mean this?\n\tversion\n"),
       .status = 1},
      {.args = {"xyz"}, .out = "", .err = UnknownCommand("xyz", ""), .status = 1},
      {.args = {"hel"}, .out = "", .err = UnknownCommand("hel", ""), .status = 1},  // help is never suggested
      {.args = {"xyz", "diagnose"}, .out = "", .err = UnknownCommand("xyz", ""), .status = 1},
      {.args = {"diagnose", "extra"},
       .out = "",
       .err = Rejected("accepts 0 arg(s), received 1", kDiagnoseUsage),
       .status = 1},
      {.args = {"diagnose", "--", "-o"},
       .out = "",
       .err = Rejected("accepts 0 arg(s), received 1", kDiagnoseUsage),
       .status = 1},
      {.args = {"diagnose", "help"},
       .out = "",
       .err = Rejected("accepts 0 arg(s), received 1", kDiagnoseUsage),
       .status = 1},
      {.args = {"diagnose", "-o"},
       .out = "",
       .err = Rejected("flag needs an argument: 'o' in -o", kDiagnoseUsage),
       .status = 1},
      {.args = {"diagnose", "--output"},
       .out = "",
       .err = Rejected("flag needs an argument: --output", kDiagnoseUsage),
       .status = 1},
      {.args = {"diagnose", "-ho"},
       .out = "",
       .err = Rejected("flag needs an argument: 'o' in -o", kDiagnoseUsage),
       .status = 1},
      {.args = {"diagnose", "-xo"},
       .out = "",
       .err = Rejected("unknown shorthand flag: 'x' in -xo", kDiagnoseUsage),
       .status = 1},
      {.args = {"diagnose", "-hx"},
       .out = "",
       .err = Rejected("unknown shorthand flag: 'x' in -x", kDiagnoseUsage),
       .status = 1},
      {.args = {"diagnose", "--x"}, .out = "", .err = Rejected("unknown flag: --x", kDiagnoseUsage), .status = 1},
      {.args = {"diagnose", "---x"},
       .out = "",
       .err = Rejected("bad flag syntax: ---x", kDiagnoseUsage),
       .status = 1},
      {.args = {"--x"}, .out = "", .err = Rejected("unknown flag: --x", RootUsage()), .status = 1},
      {.args = {"-x"}, .out = "", .err = Rejected("unknown shorthand flag: 'x' in -x", RootUsage()), .status = 1},
      {.args = {"-xo"},
       .out = "",
       .err = Rejected("unknown shorthand flag: 'x' in -xo", RootUsage()),
       .status = 1},
      {.args = {"version", "--x"}, .out = "", .err = Rejected("unknown flag: --x", kVersionUsage), .status = 1},
      {.args = {"version", "--help=maybe"},
       .out = "",
       .err = Rejected("invalid argument \"maybe\" for \"-h, --help\" flag: strconv.ParseBool: parsing \"maybe\": "
                       "invalid syntax",
                       kVersionUsage),
       .status = 1},
      {.args = {"help", "nope"},
       .out = "",
       .err = "Unknown help topic [`nope`]\n" + RootUsage("./CorvantaSupport", false),
       .status = 0},
      {.args = {"help", "nope", "more"},
       .out = "",
       .err = "Unknown help topic [`nope` `more`]\n" + RootUsage("./CorvantaSupport", false),
       .status = 0},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{"./CorvantaSupport"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // The rows share the assertions below, so the trace is what tells which arguments failed.
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Outcome outcome = RunCli(argv);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(outcome.status, c.status);
    // Neither a help screen nor a rejected command line may start the diagnose operation.
    EXPECT_TRUE(outcome.diagnose_runs.empty());
  }
}

// Each form must lead to one silent diagnose run with the file out.log. The "=" after -o is not
// part of the value, the flag may stand before the command, and the last of several -o flags wins.
TEST(CommandLineTest, OutputFlagForms) {
  const std::vector<std::string> forms[] = {
      {"diagnose", "-o", "out.log"},
      {"diagnose", "-o=out.log"},
      {"diagnose", "-oout.log"},
      {"diagnose", "--output", "out.log"},
      {"diagnose", "--output=out.log"},
      {"-o", "out.log", "diagnose"},
      {"--output", "out.log", "diagnose"},
      {"--output=out.log", "diagnose"},
      {"diagnose", "-o", "x", "-o", "out.log"},
  };
  for (const auto& args : forms) {
    SCOPED_TRACE(::testing::PrintToString(args));
    std::vector<std::string> argv{"./CorvantaSupport"};
    argv.insert(argv.end(), args.begin(), args.end());
    Outcome outcome = RunCli(argv);
    EXPECT_EQ(outcome.status, 0);
    // Joining both streams checks in one step that neither received anything.
    EXPECT_EQ(outcome.out + outcome.err, "");
    EXPECT_EQ(outcome.diagnose_runs, std::vector<std::string>{"out.log"});
  }
  Outcome defaulted = RunCli({"./CorvantaSupport", "diagnose"});
  EXPECT_EQ(defaulted.diagnose_runs, std::vector<std::string>{"corvanta_diagnose_result.log"});
  // The word after -o is taken as its value whatever it looks like, so "--" names the file here
  // and does not end the flags.
  Outcome dash_value = RunCli({"./CorvantaSupport", "diagnose", "-o", "--"});
  EXPECT_EQ(dash_value.diagnose_runs, std::vector<std::string>{"--"});
}

// An error from the operation itself is shown just like a rejected command line, with the usage
// block, the echo and status 1.
TEST(CommandLineTest, DiagnoseErrorIsShownWithUsageAndEchoed) {
  Outcome outcome = RunCli({"./CorvantaSupport", "diagnose"}, vantlib::Error::New("diagnose failed"));
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, Rejected("diagnose failed", kDiagnoseUsage));
  EXPECT_EQ(outcome.status, 1);
}

// The path "/tmp/my tools/CorvantaSupport" has a blank after "my", so help and errors call the
// root "/tmp/my".
TEST(CommandLineTest, RootIsNamedByTheInvocationPathUpToTheFirstBlank) {
  Outcome blank = RunCli({"/tmp/my tools/CorvantaSupport", "--help"});
  EXPECT_EQ(blank.out, RootHelp("/tmp/my"));
  Outcome error = RunCli({"/tmp/my tools/CorvantaSupport", "xyz"});
  // Compares only the first line, up to the first line break, as the hint and echo after it are
  // covered by the table above.
  EXPECT_EQ(error.err.substr(0, error.err.find('\n')), "Error: unknown command \"xyz\" for \"/tmp/my\"");
  // Without even an invocation path, the root falls back to the bare tool name.
  Outcome no_argv = RunCli({});
  EXPECT_EQ(no_argv.out, RootHelp("CorvantaSupport"));
  // Usage of a subcommand carries the full invocation path too.
  Outcome full = RunCli({"/opt/corvanta/CorvantaSupport", "diagnose", "-h"});
  EXPECT_EQ(full.out, Replace(kDiagnoseHelp, "./CorvantaSupport", "/opt/corvanta/CorvantaSupport"));
}

// A default-constructed CommitHash stands for a build without a revision and drops the whole build
// part, including the blank before it.
TEST(CommandLineTest, VersionLineForms) {
  EXPECT_EQ(VersionLine("Corvanta Support", "0.14.168", {"0123456789abcdef0123456789abcdef01234567", true}),
            "Corvanta Support v0.14.168 (build 0123456789abcdef0123456789abcdef01234567)\n");
  EXPECT_EQ(VersionLine("Corvanta Support", "0.14.168", {}), "Corvanta Support v0.14.168\n");
}

// The third argument makes the comparison ignore case: DIAGNOSE is 0 edits from diagnose with it
// and 8 without, one for each letter. Swapped neighbours count as two edits, as in "vresion", and
// an empty word costs one insertion per letter of the other.
TEST(CommandLineTest, SuggestionDistance) {
  EXPECT_EQ(LevenshteinDistance("diagnos", "diagnose", true), 1);
  EXPECT_EQ(LevenshteinDistance("DIAGNOSE", "diagnose", true), 0);
  EXPECT_EQ(LevenshteinDistance("DIAGNOSE", "diagnose", false), 8);
  EXPECT_EQ(LevenshteinDistance("vresion", "version", true), 2);
  EXPECT_EQ(LevenshteinDistance("", "abc", false), 3);
}

}  // namespace
}  // namespace corvanta::cli
