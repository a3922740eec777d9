#include "vantlib/log/logger.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "vantlib/base/ascii.h"
#include "vantlib/base/bounded_text.h"
#include "vantlib/base/text_forms.h"

namespace vantlib::log {

std::string_view LevelWord(Level level) {
  switch (level) {
    case Level::kTrace:
      return "trace";
    case Level::kDebug:
      return "debug";
    case Level::kInfo:
      return "info";
    case Level::kWarn:
      return "warn";
    case Level::kError:
      return "error";
    case Level::kFatal:
      return "fatal";
    case Level::kPanic:
      return "panic";
  }
  return "";
}

std::optional<Level> ParseLevel(std::string_view name) {
  for (Level level : {Level::kTrace, Level::kDebug, Level::kInfo, Level::kWarn, Level::kError}) {
    if (ascii::EqualFold(name, LevelWord(level))) return level;
  }
  return std::nullopt;
}

std::string FormatTimestamp(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  long offset = local.tm_gmtoff;
  if (offset == 0) return std::string(text) + "Z";
  char sign = offset < 0 ? '-' : '+';
  offset = std::labs(offset);
  return fmt::format("{}{}{:02d}:{:02d}", text, sign, offset / 3600, (offset % 3600) / 60);
}

// \uXXXX, as a surrogate pair beyond the basic plane.
void AppendJsonEscape(std::string& out, char32_t code) {
  if (code > 0xFFFF) {
    char32_t v = code - 0x10000;
    out += fmt::format("\\u{:04x}\\u{:04x}", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
  } else {
    out += fmt::format("\\u{:04x}", static_cast<uint32_t>(code));
  }
}

std::string JsonQuote(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default: {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
          out += fmt::format("\\u{:04x}", u);
        } else if (u < 0x80) {
          out += c;
        } else if (text::Utf8Char decoded = text::DecodeUtf8(text, i); decoded.length) {
          // Log lines go to a terminal: C1 controls and bidirectional overrides from a peer's
          // text are written as JSON escapes, which read back as the same characters.
          if (text::IsPrintable(decoded.code)) {
            out.append(text.substr(i, decoded.length));
          } else {
            AppendJsonEscape(out, decoded.code);
          }
          i += decoded.length - 1;
        } else {
          out += "\\ufffd";  // a line must stay valid JSON whatever bytes it carries
        }
      }
    }
  }
  return out + "\"";
}

Event::Event(const StructuredLogger* logger, Level level) : logger_(logger), level_(level) {
  if (logger_) buffer_ = "{\"level\":" + JsonQuote(LevelWord(level));
}

std::string_view Event::Prepared(std::string_view text, std::string& storage) const {
  // Masked before the cut: a secret that the cut would split could not be recognised
  // afterwards, and half of it would show.
  if (std::optional<std::string> masked = logger_->writer().MaskedValue(text)) {
    storage = std::move(*masked);
    text = storage;
  }
  if (text.size() <= kMaxLogTextBytes) return text;
  storage = text::KeepHeadAndTail(text, kMaxLogTextBytes);
  return storage;
}

Event& Event::Str(std::string_view key, std::string_view value) {
  if (!logger_) return *this;
  std::string storage;
  buffer_ += "," + JsonQuote(key) + ":" + JsonQuote(Prepared(value, storage));
  return *this;
}

Event& Event::Uint64(std::string_view key, uint64_t value) {
  if (logger_) buffer_ += "," + JsonQuote(key) + ":" + std::to_string(value);
  return *this;
}

Event& Event::Object(std::string_view key, const std::vector<std::pair<std::string_view, std::string>>& members) {
  if (!logger_) return *this;
  buffer_ += "," + JsonQuote(key) + ":{";
  for (size_t i = 0; i < members.size(); ++i) {
    std::string storage;
    buffer_ +=
        (i ? "," : "") + JsonQuote(members[i].first) + ":" + JsonQuote(Prepared(members[i].second, storage));
  }
  buffer_ += "}";
  return *this;
}

void Event::Msg(std::string_view message) {
  if (!logger_) return;
  buffer_ += ",\"time\":" + JsonQuote(FormatTimestamp(std::time(nullptr)));
  std::string storage;
  if (!message.empty()) buffer_ += ",\"message\":" + JsonQuote(Prepared(message, storage));
  buffer_ += "}\n";
  logger_->Emit(level_, buffer_);
  logger_ = nullptr;  // an event is sent once
}

void StructuredLogger::Emit(Level level, std::string& line) const {
  WriteResult result = writer_.WriteLevel(level, line);
  if (result.err) {
    std::string complaint = "log: could not write event: " + result.err.message() + "\n";
    [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, complaint.data(), complaint.size());
  }
}

namespace {

StructuredLogger& ProcessLogger() {
  // Never destroyed: threads may still log while the process exits.
  static RedactWriter* writer =
      NewRedactWriter(std::shared_ptr<Writer>(&StderrWriter(), [](Writer*) {}), {}).release();
  static StructuredLogger* logger = new StructuredLogger(*writer, Level::kInfo);
  return *logger;
}

}  // namespace

const StructuredLogger& Logger() { return ProcessLogger(); }

void SetThreshold(Level level) { ProcessLogger().SetThreshold(level); }

void RegisterSecrets(const std::vector<std::string>& secrets) {
  static std::mutex mutex;  // one merge at a time; the writer's own lock guards each change
  std::lock_guard lock(mutex);
  RedactWriter& writer = ProcessLogger().writer();
  std::vector<std::string> all;
  for (const Secret& secret : writer.Secrets()) all.push_back(secret.bytes());
  auto add = [&](std::string secret) {
    if (!secret.empty() && std::find(all.begin(), all.end(), secret) == all.end())
      all.push_back(std::move(secret));
  };
  for (const std::string& secret : secrets) add(secret);
  std::stable_sort(all.begin(), all.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  writer.SetSecrets(all);
}

}  // namespace vantlib::log
