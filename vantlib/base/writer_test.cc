#include "vantlib/base/writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "tests/support/temp_dir.h"
#include "vantlib/base/pipe.h"

namespace vantlib {
namespace {

// The keeper of the test: counts its calls and, once a write has found no reader, puts the
// file `replacement` in place of the descriptor `kept`.
int kept = -1;
int replacement = -1;
int looks = 0;
int failures = 0;

bool PutReplacement(bool write_failed) {
  if (!write_failed) {
    ++looks;
    return false;
  }
  ++failures;
  if (replacement < 0) return false;
  ::dup2(replacement, kept);
  return true;
}

// A pipe whose reader has gone, as standard error is once the crash monitor has ended.
TEST(KeptFdWriterTest, AWriteThatFindsNoReaderGoesWhereTheKeeperPutsIt) {
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previous), 0);
  corvanta::testing::TempDir dir;
  Pipe relay;
  ASSERT_EQ(OpenPipe(relay), 0);
  relay.read.reset();
  kept = relay.write.get();
  const std::string path = dir.WriteFile("stderr.txt", "");
  UniqueFd file(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  std::atomic<DescriptorKeeper> keeper{PutReplacement};
  KeptFdWriter writer(relay.write.get(), keeper);

  // No replacement to offer: the failure stands.
  WriteResult lost = writer.Write("lost\n");
  EXPECT_EQ(lost.err.SystemCode(), EPIPE);
  EXPECT_EQ(lost.n, 0u);

  replacement = file.get();
  WriteResult kept_result = writer.Write("Error: diagnose failed\n");
  EXPECT_FALSE(kept_result.err);
  EXPECT_EQ(kept_result.n, 23u);
  EXPECT_FALSE(writer.Write("diagnose failed\n").err);  // the replacement stays
  EXPECT_EQ(corvanta::testing::ReadFileText(path), "Error: diagnose failed\ndiagnose failed\n");
  EXPECT_EQ(looks, 3);
  EXPECT_EQ(failures, 2);

  // Without a keeper it is a plain descriptor writer.
  keeper.store(nullptr);
  EXPECT_FALSE(writer.Write("plain\n").err);
  EXPECT_EQ(looks, 3);
  ::sigaction(SIGPIPE, &previous, nullptr);
}

}  // namespace
}  // namespace vantlib
