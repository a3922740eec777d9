#pragma once

#include <fmt/format.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "vantlib/base/error.h"
#include "vantlib/log/redact_writer.h"

// The process logger: leveled JSON lines on standard error, through a redacting writer.
namespace vantlib::log {

enum class Level : int8_t { kTrace = -1, kDebug = 0, kInfo = 1, kWarn = 2, kError = 3, kFatal = 4, kPanic = 5 };

std::string_view LevelWord(Level level);

// The threshold a user may choose by name: trace, debug, info, warn or error, in any case.
// Nothing for any other text.
std::optional<Level> ParseLevel(std::string_view name);

// The most of one field value or message that a line carries, counted before JSON escaping;
// a longer one keeps its start and its end with a note of what was left out between them.
// Warnings and errors quote peers' and programs' text (a failed command's output, a crash's
// message): a line must stay something a terminal shows and a person reads, whatever they
// sent, while the text's own record (the diagnosis log, the report) keeps more of it.
inline constexpr size_t kMaxLogTextBytes = 8 * 1024;

// RFC 3339 local time with whole seconds and the zone offset, or Z in UTC.
std::string FormatTimestamp(std::time_t when);
// A JSON string literal of `text` (quotes included).
std::string JsonQuote(std::string_view text);

class StructuredLogger;

// One event under construction. A disabled event (below the threshold) ignores every call.
// Send writes the whole line with one write.
class Event {
 public:
  Event& Str(std::string_view key, std::string_view value);
  Event& Uint64(std::string_view key, uint64_t value);
  // A JSON object of text members, in the order given.
  Event& Object(std::string_view key, const std::vector<std::pair<std::string_view, std::string>>& members);
  void Msg(std::string_view message);
  template <typename... Args>
  void Msgf(fmt::format_string<Args...> format, Args&&... args) {
    if (enabled()) Msg(fmt::format(format, std::forward<Args>(args)...));
  }
  bool enabled() const { return logger_ != nullptr; }

 private:
  // `text` with the secrets masked (RedactWriter::MaskedValue), cut to kMaxLogTextBytes;
  // `storage` keeps what the view points into when either changed it.
  std::string_view Prepared(std::string_view text, std::string& storage) const;
  friend class StructuredLogger;
  Event(const StructuredLogger* logger, Level level);
  const StructuredLogger* logger_;
  Level level_;
  std::string buffer_;
};

class StructuredLogger {
 public:
  StructuredLogger(RedactWriter& writer, Level threshold) : writer_(writer), threshold_(threshold) {}
  Event At(Level level) const { return Event(level >= threshold() ? this : nullptr, level); }
  Event Trace() const { return At(Level::kTrace); }
  Event Debug() const { return At(Level::kDebug); }
  Event Info() const { return At(Level::kInfo); }
  Event Warn() const { return At(Level::kWarn); }
  Event Error() const { return At(Level::kError); }
  RedactWriter& writer() const { return writer_; }
  Level threshold() const { return threshold_.load(std::memory_order_relaxed); }
  // Set once at start-up from the user's choice; events already started keep theirs.
  void SetThreshold(Level level) { threshold_.store(level, std::memory_order_relaxed); }

 private:
  friend class Event;
  void Emit(Level level, std::string& line) const;
  RedactWriter& writer_;
  std::atomic<Level> threshold_;
};

// The process-wide logger (threshold info, standard error), built on first use.
const StructuredLogger& Logger();
// Changes the process logger's threshold.
void SetThreshold(Level level);

// Makes the process logger mask `secrets` (the API key, a proxy's credentials) in the values
// of every line from now on, at every level; keys and the line's syntax are never touched, so
// a line stays valid JSON whatever the secrets are. Longer secrets are masked first, so that a
// secret inside another one leaves nothing of the longer one in view; one shorter than
// kMinBareSecretBytes only where it stands as the user information of a URL or proxy setting.
void RegisterSecrets(const std::vector<std::string>& secrets);

namespace detail {
template <typename T>
inline constexpr bool kIsString =
    std::is_convertible_v<const T&, std::string_view> || std::is_same_v<std::decay_t<T>, char>;

// Values one after another in their default text form, with a blank between two neighbours
// only when neither is a string.
template <typename... Args>
std::string Sprint(const Args&... args) {
  std::string out;
  bool previous_string = true;
  bool first = true;
  auto append = [&](const auto& arg) {
    constexpr bool is_string = kIsString<std::decay_t<decltype(arg)>>;
    if (!first && !is_string && !previous_string) out += ' ';
    out += fmt::format("{}", arg);
    previous_string = is_string;
    first = false;
  };
  (append(args), ...);
  return out;
}
}  // namespace detail

template <typename... Args>
void Trace(const Args&... args) {
  auto event = Logger().Trace();
  if (event.enabled()) event.Msg(detail::Sprint(args...));
}
template <typename... Args>
void Tracef(fmt::format_string<Args...> format, Args&&... args) {
  Logger().Trace().Msgf(format, std::forward<Args>(args)...);
}
template <typename... Args>
void Debugf(fmt::format_string<Args...> format, Args&&... args) {
  Logger().Debug().Msgf(format, std::forward<Args>(args)...);
}
template <typename... Args>
void Warn(const Args&... args) {
  auto event = Logger().Warn();
  if (event.enabled()) event.Msg(detail::Sprint(args...));
}
template <typename... Args>
void Warnf(fmt::format_string<Args...> format, Args&&... args) {
  Logger().Warn().Msgf(format, std::forward<Args>(args)...);
}

}  // namespace vantlib::log
