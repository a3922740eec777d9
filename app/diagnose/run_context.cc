/*
 * Collects details of the build, the system and the network settings into one debug event.
 * LogRunContext adds the fields step by step and closes with Msg; with debug logging off it
 * returns before it reads a file or asks for the system's version. NameServers works on text alone
 * and uses Words to split a line.
 */
#include "app/diagnose/run_context.h"

#include "app/cli/build_info.h"
#include "app/diagnose/os_version.h"
#include "vantlib/base/platform.h"
#include "vantlib/base/text_forms.h"
#include "vantlib/file/file.h"
#include "vantlib/http/route.h"
#include "vantlib/http/trust_source.h"
#include "vantlib/log/logger.h"

namespace corvanta::diagnose {
namespace {

constexpr size_t kResolvConfLimit = 64 * 1024;
constexpr size_t kMaxNameServers = 16;

// A carriage return counts as blank, so a file with CRLF line ends does not leave one on the
// address.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The words of one line, up to a comment.
std::vector<std::string_view> Words(std::string_view line) {
  // The views point into `line` and are valid only as long as its text is.
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size() && line[i] != '#' && line[i] != ';') {
    while (i < line.size() && IsBlank(line[i])) ++i;
    size_t start = i;
    while (i < line.size() && !IsBlank(line[i]) && line[i] != '#' && line[i] != ';') ++i;
    // Blanks at the end of a line or before a comment leave an empty word, which is dropped.
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

}  // namespace

std::vector<std::string> NameServers(std::string_view resolv_conf) {
  std::vector<std::string> servers;
  while (!resolv_conf.empty() && servers.size() < kMaxNameServers) {
    size_t end = resolv_conf.find('\n');
    std::vector<std::string_view> words = Words(resolv_conf.substr(0, end));
    resolv_conf.remove_prefix(end == std::string_view::npos ? resolv_conf.size() : end + 1);
    // A bare "nameserver" has one word and is skipped; words after the address are ignored.
    if (words.size() >= 2 && words[0] == "nameserver") servers.emplace_back(words[1]);
  }
  return servers;
}

void LogRunContext(const std::string& version) {
  vantlib::log::Event event = vantlib::log::Logger().Debug();
  if (!event.enabled()) return;
  event.Str("version", version)
      .Str("commit", cli::ExtractCommitHash().value)
      .Str("os", vantlib::kOsToken)
      .Str("os_version", OsVersion())
      .Str("arch", vantlib::kArchToken);
  const std::string no_proxy = vantlib::http::NoProxyFromEnvironment();
  // "*" turns every proxy off, whatever the proxy variables say.
  std::optional<vantlib::http::NamedProxy> proxy =
      no_proxy == "*" ? std::nullopt : vantlib::http::ProxyVariableFor("https");
  // Empty both for a no_proxy of "*" and when no proxy variable applies.
  if (!proxy) {
    event.Str("proxy", "direct");
  } else {
    // Shown as scheme, host and port only: the setting may hold a user name and password.
    event.Str("proxy", proxy->setting.err ? proxy->setting.err.message() : proxy->setting.value.Shown())
        .Str("proxy_variable", proxy->variable);
  }
  vantlib::Expected<std::string> resolv_conf = vantlib::file::ReadSmallFile("/etc/resolv.conf", kResolvConfLimit);
  event.Str("no_proxy", no_proxy)
      .Str("trust", vantlib::http::TrustSource())
      .Str("name_servers", vantlib::text::WordList(NameServers(resolv_conf.err ? "" : resolv_conf.value)))
      .Msg("diagnosis context");
}

}  // namespace corvanta::diagnose
