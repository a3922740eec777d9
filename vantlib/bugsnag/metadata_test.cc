/*
 * Checks how agent configuration values are read and converted, which files are refused, and that
 * the reported metadata matches its documentation. The read tests write property lists to a
 * temporary directory and compare both the value and the error text. The last test extracts (tab,
 * key) pairs from the README and the manual page and compares them as sets with the table in the
 * code, so a new table row needs a matching row in both documents.
 */
#include "vantlib/bugsnag/metadata.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "tests/support/hostile_plists.h"
#include "tests/support/temp_dir.h"
#include "vantlib/base/platform.h"
#include "vantlib/base/product.h"

namespace vantlib::bugsnag {
namespace {

using corvanta::testing::TempDir;

// The entries are inserted unescaped, so callers pass finished markup, each key followed by its
// value.
std::string Xml(const std::string& entries) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + entries +
         "</dict></plist>\n";
}

TEST(AgentConfigValueTest, ValuesAndConversionErrors) {
  TempDir dir;
  // Each row fills either value or error, and the loop compares both, so a failed conversion must
  // also leave the value empty.
  struct Case {
    const char* name;
    std::string content;
    std::string value;
    std::string error;
  } cases[] = {
      {.name = "xml text",
       .content = Xml("<key>AgentID</key><string>agent-7</string>"),
       .value = "agent-7",
       .error = ""},
      {.name = "unsigned integer",
       .content = Xml("<key>AgentID</key><integer>1234567890123</integer>"),
       .value = "1234567890123",
       .error = ""},
      {.name = "text form", .content = "{ AgentID = \"agent-8\"; }", .value = "agent-8", .error = ""},
      {.name = "negative integer",
       .content = Xml("<key>AgentID</key><integer>-3</integer>"),
       .value = "",
       .error = "unable to parse AgentID: unable to convert int64 to string"},
      {.name = "boolean",
       .content = Xml("<key>AgentID</key><false/>"),
       .value = "",
       .error = "unable to parse AgentID: unable to convert bool to string"},
      {.name = "date",
       .content = Xml("<key>AgentID</key><date>2024-01-02T03:04:05Z</date>"),
       .value = "",
       .error = "unable to parse AgentID: unable to convert time.Time to string"},
      {.name = "absent key",
       .content = Xml("<key>Other</key><string>x</string>"),
       .value = "",
       .error = "unable to parse AgentID: unable to convert <nil> to string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.WriteFile(std::string(c.name) + ".plist", c.content);
    Expected<std::string> result = ReadAgentConfigValue(path, "AgentID");
    EXPECT_EQ(result.value, c.value);
    EXPECT_EQ(result.err.message(), c.error);
  }
}

TEST(AgentConfigValueTest, UnreadableFiles) {
  TempDir dir;
  // Nothing creates this file, so the open itself fails. That error comes back without the "unable
  // to parse" prefix and still counts as IsNotExist, which is what keeps AgentValue from logging
  // it.
  Expected<std::string> missing = ReadAgentConfigValue(dir.Path("AgentConfig.plist"), "AgentID");
  EXPECT_TRUE(missing.err.IsNotExist());
  EXPECT_EQ(missing.err.message(),
            "unable to open " + dir.Path("AgentConfig.plist") + ": no such file or directory");

  std::string garbage = dir.WriteFile("garbage.plist", "\x01\x02 not a property list at all");
  Expected<std::string> parsed = ReadAgentConfigValue(garbage, "AgentID");
  EXPECT_FALSE(parsed.err.IsNotExist());
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves the parser's own wording open.
  EXPECT_EQ(parsed.err.message().rfind("unable to parse " + garbage + ": ", 0), 0u) << parsed.err.message();
}

// Whatever sits in the file's place, reading it ends at once with an error and no value.
TEST(AgentConfigValueTest, HostileFilesAreRefusedUnread) {
  TempDir dir;
  std::string fifo = dir.Path("fifo.plist");  // nobody ever writes to it
  // Without O_NONBLOCK in the reader, opening this FIFO would wait for a writer and the test would
  // hang.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string sparse = dir.WriteFile("sparse.plist", "");
  // The shift is done in off_t because 40 places exceed the width of an int.
  ASSERT_EQ(truncate(sparse.c_str(), off_t{1} << 40), 0);  // a terabyte, all of it a hole
  std::string endless = dir.Path("endless.plist");
  ASSERT_EQ(symlink("/dev/zero", endless.c_str()), 0);
  std::string deep = dir.WriteFile("deep.plist", corvanta::testing::NestedBinaryPlist(30000));
  // The open follows the symlink and also succeeds on a directory, so it is the file type check
  // that refuses both. The deep file passes the type and size checks and is refused by the parser.
  struct Case {
    std::string path;
    std::string cause;
  } cases[] = {
      {fifo, "not a regular file"},
      {endless, "not a regular file"},
      {dir.path(), "not a regular file"},
      {sparse, "larger than 262144 bytes"},
      {deep, "binary property list nested deeper than 32 levels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Expected<std::string> result = ReadAgentConfigValue(c.path, "AgentID");
    EXPECT_EQ(result.err.message(), "unable to parse " + c.path + ": " + c.cause);
    EXPECT_FALSE(result.err.IsNotExist());
    EXPECT_EQ(result.value, "");
  }
}

TEST(HostMetadataTest, EveryKeyPresentWithoutAnAgentConfiguration) {
  const std::string path = CurrentProductSettings().agent_config_path;
  // The test needs a host with no readable AgentID. Where the agent is installed and configured,
  // it stops here, ahead of the comparisons with empty text.
  ASSERT_FALSE(ReadAgentConfigValue(path, "AgentID").err.message().empty());
  EXPECT_EQ(AgentId(), "");
  MetaData metadata = HostMetadata();
  // The whole tab is compared, so both keys must exist with empty values and no other key may
  // appear beside them.
  EXPECT_EQ(metadata["User"], (std::map<std::string, std::string>{{"account", ""}, {"organization", ""}}));
  EXPECT_EQ(metadata["Device"]["architecture"], kArchToken);
  // Without sw_vers (any system but macOS) the version stays empty.
  std::string os = metadata["Device"]["osVersion"];
  EXPECT_TRUE(os.empty() || os.rfind("macOS ", 0) == 0) << os;
}

using TabKeys = std::set<std::pair<std::string, std::string>>;

// The (tab, key) pairs that `row` matches in the part of a document from `start` to `end`.
TabKeys DocumentedKeys(const std::string& path, const std::string& start, const std::string& end,
                       const std::regex& row) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::string whole = text.str();
  size_t from = whole.find(start);
  EXPECT_NE(from, std::string::npos) << path << " has no " << start;
  // EXPECT_NE records the failure but carries on, and substr would throw for a start of npos.
  if (from == std::string::npos) return {};
  // The end is sought past the start marker because ".Sh PRIVACY" itself contains ".Sh ", which
  // would make the part empty. If no end marker follows, the length is still at least what
  // remains, so the part runs to the end of the text.
  std::string part = whole.substr(from, whole.find(end, from + start.size()) - from);
  TabKeys keys;
  for (std::sregex_iterator it(part.begin(), part.end(), row), last; it != last; ++it) {
    keys.emplace((*it)[1], (*it)[2]);
  }
  return keys;
}

// What users are told is sent names every entry of the table, and nothing the table lacks.
TEST(ReportedMetadataTest, TheReadmeAndTheManualPageNameEveryEntry) {
  TabKeys reported;
  // Rows without a host value are included, so the component entry must be documented too.
  for (const MetadataKey& entry : ReportedMetadataKeys()) reported.emplace(entry.tab, entry.key);
  const std::string source = CORVANTA_SOURCE_DIR;
  // The pattern begins with the newline before a row and stops short of the one after it, so
  // adjacent rows all match. A row starting "| `User` | `account` |" gives the pair (User,
  // account).
  EXPECT_EQ(DocumentedKeys(source + "/README.md", "## What is sent", "\n## ",
                           std::regex(R"(\n\| `(\w+)` \| `(\w+)` \|)")),
            reported);
  EXPECT_EQ(DocumentedKeys(source + "/man/CorvantaSupport.1", ".Sh PRIVACY", ".Sh ",
                           std::regex(R"(\n\.It (\w+) Ta (\w+) Ta )")),
            reported);
}

}  // namespace
}  // namespace vantlib::bugsnag
