/*
 * Turns the level variable's text into a threshold and gives the logger the texts to mask.
 * ChooseLogLevel logs nothing but returns its warning, so SetUpLogging can register the secrets
 * before WarnAboutLogLevel writes it.
 */
#include "app/cli/log_setup.h"

#include <fmt/format.h>

#include "vantlib/base/bounded_text.h"
#include "vantlib/base/text_forms.h"
#include "vantlib/http/proxy_setting.h"

namespace corvanta::cli {
namespace {

// Enough of a mistyped value to recognise it; the environment may hold anything.
constexpr size_t kShownValueBytes = 64;

}  // namespace

LogLevelChoice ChooseLogLevel(const char* value) {
  LogLevelChoice choice;
  if (value == nullptr || *value == '\0') return choice;
  if (std::optional<vantlib::log::Level> level = vantlib::log::ParseLevel(value)) {
    choice.level = *level;
    return choice;
  }
  // The value is cut first and quoted afterwards, so the byte limit applies to the raw text and
  // escapes may make it longer.
  choice.warning = fmt::format("ignoring {}={}: not one of trace, debug, info, warn, error; the level stays info",
                               kLogLevelVariable,
                               vantlib::text::Quote(vantlib::text::KeepHeadAndTail(value, kShownValueBytes)));
  return choice;
}

void SetUpLogging(const LogLevelChoice& choice, const std::string& api_key,
                  const std::vector<std::string>& environment) {
  std::vector<std::string> secrets = vantlib::http::ProxySecrets(environment);
  secrets.push_back(api_key);
  // Masking comes before the threshold, so no line that the new level admits is written unmasked
  // in between.
  vantlib::log::RegisterSecrets(secrets);
  vantlib::log::SetThreshold(choice.level);
}

void WarnAboutLogLevel(const LogLevelChoice& choice) {
  if (!choice.warning.empty()) vantlib::log::Warn(choice.warning);
}

}  // namespace corvanta::cli
