#include "vantlib/http/system_proxies.h"

#include <gtest/gtest.h>

#include "tests/support/fake_frameworks.h"

namespace vantlib::http {
namespace {

using corvanta::testing::FakeFrameworks;

// What libcurl does with the settings: copies them before a lookup and releases them.
TEST(SystemProxiesTest, CopiedSettingsAreReleased) {
  FakeFrameworks fakes;
  SystemProxies proxies(FakeFrameworks::paths());
  const void* settings = proxies.Copy(nullptr);
  EXPECT_NE(settings, nullptr);
  EXPECT_EQ(fakes.LiveObjects(), 1);
  proxies.Release(settings);
  EXPECT_EQ(fakes.LiveObjects(), 0);

  fakes.AnswerProxies(false);
  EXPECT_EQ(proxies.Copy(nullptr), nullptr);
  proxies.Release(nullptr);  // CFRelease(NULL) would end the process
  EXPECT_EQ(fakes.ProxyCalls(), 1);
}

TEST(SystemProxiesTest, WithoutTheFrameworksThereAreNoSettings) {
  FakeFrameworks fakes;
  const auto paths = FakeFrameworks::paths();
  for (const frameworks::FrameworkPaths& missing : {
           frameworks::FrameworkPaths{"/nonexistent/CoreFoundation", "", paths.system_configuration},
           frameworks::FrameworkPaths{paths.core_foundation, "", "/nonexistent/SystemConfiguration"},
           frameworks::FrameworkPaths{paths.core_foundation, "", paths.core_foundation},  // no such function
       }) {
    SCOPED_TRACE(missing.core_foundation + " " + missing.system_configuration);
    SystemProxies proxies(missing);
    EXPECT_EQ(proxies.Copy(nullptr), nullptr);
    proxies.Release(nullptr);
  }
  EXPECT_EQ(fakes.ProxyCalls(), 0);
}

}  // namespace
}  // namespace vantlib::http
