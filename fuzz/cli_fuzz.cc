// The command line: every argument vector gets a help screen, a message or a run, and an
// exit status of 0 or 1.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/cli/root.h"
#include "fuzz/fuzz_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto argv = corvanta::fuzz::SplitAtNul(std::string_view(reinterpret_cast<const char*>(data), size));
  corvanta::fuzz::StringWriter out, err;
  corvanta::cli::Actions actions{.diagnose = [](const std::string&) { return vantlib::Error(); }};
  int status = corvanta::cli::Run(argv, actions, {out, err});
  if (status != 0 && status != 1) __builtin_trap();
  return 0;
}
