#include "app/start_targets_testworld.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "app/build_settings.h"
#include "app/diagnose/diagnose_command.h"
#include "app/start_targets.h"
#include "vantlib/base/expected.h"
#include "vantlib/base/text_forms.h"
#include "vantlib/base/unique_fd.h"

namespace corvanta {
namespace {

using Json = nlohmann::json;

// A regular file of at most kMaxTestWorldTargetsBytes; nothing here waits on a FIFO or a device.
vantlib::Expected<std::string> ReadTargetsFile(const std::string& path) {
  vantlib::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat status {};
  if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0) return vantlib::Error::FromErrno(errno);
  if (!S_ISREG(status.st_mode)) return vantlib::Error::New("not a regular file");
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return vantlib::Error::FromErrno(errno);
    if (n == 0) return text;
    text.append(buffer, static_cast<size_t>(n));
    if (text.size() > kMaxTestWorldTargetsBytes) {
      return vantlib::Error::New(fmt::format("larger than {} bytes", kMaxTestWorldTargetsBytes));
    }
  }
}

// Replaces `field` by the file's text at `key`, when it has one.
vantlib::Error Take(const Json& file, const char* key, std::string& field) {
  auto value = file.find(key);
  if (value == file.end()) return {};
  if (!value->is_string()) return vantlib::Error::New(fmt::format("\"{}\" is not a string", key));
  field = value->get<std::string>();
  return {};
}

vantlib::Error TakeUrls(const Json& file, diagnose::RunTargets& run) {
  auto urls = file.find("connectivity_urls");
  if (urls == file.end()) return {};
  if (!urls->is_array() || urls->size() != run.connectivity_urls.size()) {
    return vantlib::Error::New(
        fmt::format("\"connectivity_urls\" is not a list of {} strings", run.connectivity_urls.size()));
  }
  for (size_t i = 0; i < run.connectivity_urls.size(); ++i) {
    if (!(*urls)[i].is_string()) {
      return vantlib::Error::New(fmt::format("\"connectivity_urls\" entry {} is not a string", i));
    }
    run.connectivity_urls[i] = (*urls)[i].get<std::string>();
  }
  return {};
}

vantlib::Error Apply(const std::string& path, StartTargets& start) {
  vantlib::Expected<std::string> text = ReadTargetsFile(path);
  if (text.err) return text.err;
  Json file = Json::parse(text.value, nullptr, false);
  if (!file.is_object()) return vantlib::Error::New("not a JSON object");
  diagnose::RunTargets& run = start.run;
  vantlib::ProductSettings& library = start.library;
  const std::pair<const char*, std::string*> texts[] = {
      {"public_resolver", &run.public_resolver},           {"dns_probe_name", &run.dns_probe_name},
      {"certificate_test_url", &run.certificate_test_url}, {"fingerprints_url", &run.fingerprints_url},
      {"traceroute_target", &run.traceroute_target},       {"notify_endpoint", &library.notify_endpoint},
      {"sessions_endpoint", &library.sessions_endpoint},   {"agent_config_path", &library.agent_config_path},
  };
  for (const auto& [key, field] : texts) {
    if (vantlib::Error err = Take(file, key, *field)) return err;
  }
  // One resolver for the library's lookups and the DNS step alike.
  library.public_resolver = run.public_resolver;
  return TakeUrls(file, run);
}

}  // namespace

StartTargets ChooseStartTargets() {
  StartTargets start{LibrarySettings(), diagnose::BuiltInTargets(), ""};
  const char* path = std::getenv(kTestWorldTargetsVariable);
  if (path == nullptr || *path == '\0') return start;
  if (vantlib::Error err = Apply(path, start)) {
    start.problem = fmt::format("{}={}: {}", kTestWorldTargetsVariable, vantlib::text::Quote(path), err.message());
  }
  return start;
}

}  // namespace corvanta
