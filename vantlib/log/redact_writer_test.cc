/*
 * Checks the masking rules, the upkeep of the secret list, the closing of replaced destinations
 * and the behaviour under concurrent changes. Most tests send text through a RedactWriter into a
 * CaptureWriter and compare what arrived, or read the list back through Secrets. The test of
 * Output works on real descriptors, including the process's own standard output, which it saves
 * first and restores at the end.
 */
#include "vantlib/log/redact_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "tests/support/capture_writer.h"
#include "tests/support/temp_dir.h"
#include "vantlib/file/file.h"
#include "vantlib/log/logger.h"

namespace vantlib::log {
namespace {

using corvanta::testing::CaptureWriter;

// Gives the bytes in list order, so a test can check the order as well as the content.
std::vector<std::string> Texts(const std::vector<Secret>& secrets) {
  std::vector<std::string> texts;
  for (const auto& s : secrets) texts.push_back(s.bytes());
  return texts;
}

// A writer over a capture, with the given secrets.
struct Fixture {
  // Declared before `writer`, because members are initialised in this order and the constructor
  // passes `out` on.
  std::shared_ptr<CaptureWriter> out = std::make_shared<CaptureWriter>();
  std::unique_ptr<RedactWriter> writer;
  explicit Fixture(std::vector<std::string> secrets) : writer(NewRedactWriter(out, secrets)) {}
  std::string Through(std::string_view text) {
    size_t before = out->writes().size();
    writer->Write(text);
    // The index taken before the write picks out this call's own text; at() throws if nothing
    // arrived.
    return out->writes().at(before);
  }
};

TEST(RedactWriterTest, Masking) {
  struct Case {
    std::vector<std::string> secrets;
    std::string in;
    std::string out;
  } cases[] = {
      {{}, "nothing {\"secret\":1} to hide\n", "nothing {\"secret\":1} to hide\n"},
      {{"hunter2"}, "pw=hunter2 again hunter2\n", "pw=[REDACTED] again [REDACTED]\n"},
      {{"aa"}, "aaa", "[REDACTED]a"},  // overlapping: left one wins
      {{"aa"}, "aaaa", "[REDACTED][REDACTED]"},
      {{"abc", "abcdef"}, "x abcdef", "x [REDACTED]def"},  // the shorter prefix goes first
      {{"abcdef", "abc"}, "x abcdef", "x [REDACTED]"},
      {{"pw", "REDACTED"}, "pw", "[[REDACTED]]"},  // later secrets search earlier masks
      {{"Key"}, "key KEY", "key KEY"},             // exact bytes only
      {{"é"}, "café", "caf[REDACTED]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    Fixture f(c.secrets);
    EXPECT_EQ(f.Through(c.in), c.out);
  }
}

TEST(RedactWriterTest, UnchangedTextIsNotCopiedAndSplitSecretsPass) {
  // An empty optional is how the modifier says "unchanged", which lets Write pass on the caller's
  // own bytes.
  EXPECT_FALSE(MaskSecrets("no secret here", {Secret("absent")}).has_value());
  EXPECT_EQ(MaskSecrets("a secret", {Secret("secret")}), std::optional<std::string>("a [REDACTED]"));
  Fixture f({"topsecret"});
  // Each Write is masked on its own and nothing is held back from one to the next, so neither half
  // of "topsecret" matches.
  EXPECT_EQ(f.Through("top"), "top");
  EXPECT_EQ(f.Through("secret\n"), "secret\n");
}

TEST(RedactWriterTest, WriteReturnsTheDestinationsResult) {
  struct Failing : Writer {
    // Reports half of what it was given together with an error, so the count shows how many bytes
    // reached the destination.
    WriteResult Write(std::string_view p) override { return {p.size() / 2, Error::New("disk full")}; }
  };
  auto writer = NewRedactWriter(std::make_shared<Failing>(), {"abc"});
  WriteResult result = writer->Write("abc");  // masked to ten bytes
  // The count refers to the masked text: "[REDACTED]" has 10 bytes, half of which is 5, although
  // the caller passed only 3.
  EXPECT_EQ(result.n, 5u);
  EXPECT_EQ(result.err.message(), "disk full");
  WriteResult level = writer->WriteLevel(Level::kWarn, "abc");  // a log line goes out as it stands
  // Unmasked, the line keeps its 3 bytes, and 3 / 2 gives 1.
  EXPECT_EQ(level.n, 1u);
}

// Plain text has no structure, so Write masks every secret wherever it stands; a log line's
// value keeps short secrets that are not user information.
TEST(RedactWriterTest, ValuesKeepShortSecretsOutsideUserInformation) {
  // "hunter2" reaches kMinBareSecretBytes and "u" does not, so the two take different paths in
  // MaskedValue.
  Fixture f({"hunter2", "u"});
  EXPECT_EQ(f.writer->MaskedValue("debug u hunter2 http://u@h"),
            std::optional<std::string>("debug u [REDACTED] http://[REDACTED]@h"));
  EXPECT_EQ(f.writer->MaskedValue("debug u"), std::nullopt);
  // "hunter2" is replaced first, then both the "u" inside "debug" and the one standing alone; the
  // mask is in capitals, so "u" does not match inside it.
  EXPECT_EQ(f.Through("debug u hunter2"), "deb[REDACTED]g [REDACTED] [REDACTED]");
}

TEST(RedactWriterTest, ConstructionSkipsEmptyKeepsDuplicatesAndAppliesOptions) {
  auto plain = NewRedactWriter(std::make_shared<CaptureWriter>(), {"a", "", "b", "a"});
  EXPECT_EQ(Texts(plain->Secrets()), (std::vector<std::string>{"a", "b", "a"}));

  auto out = std::make_shared<CaptureWriter>();
  std::vector<RedactOption> options = {
      [](RedactWriterConfig& c) { c.secrets.emplace_back("added"); },
      [](RedactWriterConfig& c) {
        c.secret_modifier = [](std::string_view text, const std::vector<Secret>& secrets) {
          return std::optional<std::string>(std::string(text) + "/" + std::to_string(secrets.size()));
        };
      },
  };
  auto custom = NewRedactWriter(out, {"x"}, options);
  custom->Write("line");
  // The modifier sees two secrets, "x" from the argument and "added" from the first option, so
  // both options took effect.
  EXPECT_EQ(out->text(), "line/2");
}

TEST(RedactWriterTest, ListChanges) {
  auto writer = NewRedactWriter(std::make_shared<CaptureWriter>(), {});
  writer->SetSecrets({"a", "", "b", "a"});
  EXPECT_EQ(Texts(writer->Secrets()), (std::vector<std::string>{"a", "b", "a"}));

  writer->AddSecrets({});  // still removes duplicates; order is free
  auto merged = Texts(writer->Secrets());
  std::sort(merged.begin(), merged.end());
  EXPECT_EQ(merged, (std::vector<std::string>{"a", "b"}));

  writer->AddSecrets({"c", "", "a"});
  merged = Texts(writer->Secrets());
  std::sort(merged.begin(), merged.end());
  EXPECT_EQ(merged, (std::vector<std::string>{"a", "b", "c"}));

  writer->SetSecrets({"a", "b", "c", "d"});
  writer->RemoveSecrets({"b"});  // the last entry moves into the freed place
  EXPECT_EQ(Texts(writer->Secrets()), (std::vector<std::string>{"a", "d", "c"}));

  writer->SetSecrets({"x", "a", "x", "b", "x"});
  // Traced: the last "x" fills place 0 and matches again, then "b" fills it, leaving b, a, x; the
  // final "x" is simply dropped. The empty target matches nothing, as the list holds no empty
  // entry.
  writer->RemoveSecrets({"x", ""});
  EXPECT_EQ(Texts(writer->Secrets()), (std::vector<std::string>{"b", "a"}));

  std::vector<Secret> snapshot = writer->Secrets();
  writer->SetSecrets({});
  EXPECT_EQ(snapshot.size(), 2u);  // a copy, untouched by later changes
}

TEST(RedactWriterTest, SecretPrintsAsAsterisks) {
  EXPECT_EQ(Secret("abcd").String(), "****");
  EXPECT_EQ(Secret("").String(), "");
  // Length counts bytes, not characters: three letters of two UTF-8 bytes each give six asterisks.
  EXPECT_EQ(Secret("äöü").String(), "******");
}

TEST(RedactWriterTest, OutputClosesOnlyWhatMayBeClosed) {
  corvanta::testing::TempDir dir;
  auto opened = file::Open(dir.Path("log"), O_RDWR | O_CREAT | O_APPEND, 0666);
  ASSERT_FALSE(opened.err);

  // The deleter does nothing because StderrWriter() hands out a reference, which this pointer must
  // not delete.
  auto writer = NewRedactWriter(std::shared_ptr<Writer>(&StderrWriter(), [](Writer*) {}), {});
  writer->Output(opened.file);  // away from standard error
  EXPECT_NE(::fcntl(STDERR_FILENO, F_GETFD), -1);
  writer->Write("to the file\n");
  auto capture = std::make_shared<CaptureWriter>();
  writer->Output(capture);  // away from the log file
  // An ordinary file is closed by the switch itself, even though the test still holds a pointer to
  // it.
  EXPECT_TRUE(opened.file->closed());
  writer->Write("to the capture\n");
  EXPECT_EQ(capture->text(), "to the capture\n");
  EXPECT_EQ(corvanta::testing::ReadFileText(dir.Path("log")), "to the file\n");

  // A file that happens to sit on a standard descriptor stays open.
  int saved = ::dup(STDOUT_FILENO);
  {
    auto standard = std::make_shared<file::File>(STDOUT_FILENO, "stdout");
    writer->Output(standard);
    // Switching away from `standard` is the step under test: its descriptor is STDOUT_FILENO, so
    // TryClose leaves it alone.
    writer->Output(capture);
    EXPECT_FALSE(standard->closed());
    EXPECT_NE(::fcntl(STDOUT_FILENO, F_GETFD), -1);
    // Closed by hand without error, which shows that it was still open; the duplicate in `saved`
    // then takes the descriptor's place again.
    EXPECT_FALSE(file::Close(*standard));
  }
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
}

TEST(RedactWriterTest, WritesSeeEachListChangeWhole) {
  auto out = std::make_shared<CaptureWriter>();
  auto writer = NewRedactWriter(out, {});
  std::atomic<bool> stop = false;
  std::thread changer([&] {
    for (int i = 0; i < 2000; ++i) {
      // Odd rounds set both secrets at once and even rounds clear them, so no list with just one
      // of them ever exists.
      writer->SetSecrets(i % 2 ? std::vector<std::string>{"alpha", "omega"} : std::vector<std::string>{});
    }
    stop = true;
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < 3; ++t) {
    writers.emplace_back([&] {
      while (!stop) writer->Write("alpha omega\n");
    });
  }
  changer.join();
  // All threads must have ended before the captured writes are read.
  for (auto& w : writers) w.join();
  for (const auto& line : out->writes()) {
    // A line with only one word masked would mean that a write saw a half-changed list.
    EXPECT_TRUE(line == "alpha omega\n" || line == "[REDACTED] [REDACTED]\n") << line;
  }
}

}  // namespace
}  // namespace vantlib::log
