#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vantlib/log/logger.h"

namespace corvanta::cli {

// The environment variable that lowers (or raises) the log threshold on standard error.
inline constexpr std::string_view kLogLevelVariable = "CORVANTA_LOG_LEVEL";

// The threshold chosen by the value of kLogLevelVariable (`value`, null when unset): info when
// unset or empty, else the level it names in any case. Any other text leaves info in place
// and `warning` says so, with the value escaped and cut short.
struct LogLevelChoice {
  vantlib::log::Level level = vantlib::log::Level::kInfo;
  std::string warning;
};
LogLevelChoice ChooseLogLevel(const char* value);

// The process logger as the tool wants it before anything logs: masking the API key and the
// credentials of every proxy variable in `environment`, at the threshold of `choice`.
void SetUpLogging(const LogLevelChoice& choice, const std::string& api_key,
                  const std::vector<std::string>& environment);

// Writes the warning of `choice`, if any, as one log line. Only the application process
// does this, so that it is written once.
void WarnAboutLogLevel(const LogLevelChoice& choice);

}  // namespace corvanta::cli
