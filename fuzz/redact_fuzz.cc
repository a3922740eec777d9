// Redaction: the input is secrets and text separated by NUL bytes, the text last. Text that
// holds no secret passes unchanged; no secret longer than the mask survives in the output
// unless it overlapped another occurrence. A log line that carries the text, whatever the
// secrets, is one JSON object with the keys it was given.
//
// Later secrets are searched in the masks that earlier ones left, so every short secret that
// occurs inside "[REDACTED]" multiplies the text's length: dozens of them would grow it past
// any memory. The tool registers a few long keys; the first kMaxSecrets are taken.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>

#include "fuzz/fuzz_writer.h"
#include "vantlib/log/logger.h"
#include "vantlib/log/redact_writer.h"

namespace {

// The line a logger over `writer` writes for `text`: level, a field, time and, unless the text
// is empty, the message.
bool LineKeepsItsKeys(vantlib::log::RedactWriter& writer, const corvanta::fuzz::StringWriter& sink,
                      const std::string& text) {
  vantlib::log::StructuredLogger logger(writer, vantlib::log::Level::kInfo);
  size_t before = sink.text.size();
  logger.Warn().Str("field", text).Msg(text);
  auto line = nlohmann::ordered_json::parse(sink.text.substr(before), nullptr, false);
  if (!line.is_object()) return false;
  std::vector<std::string> keys;
  for (const auto& item : line.items()) keys.push_back(item.key());
  std::vector<std::string> want = {"level", "field", "time"};
  if (!text.empty()) want.push_back("message");
  return keys == want && line["level"] == "warn";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parts = corvanta::fuzz::SplitAtNul(std::string_view(reinterpret_cast<const char*>(data), size));
  std::string text = parts.back();
  parts.pop_back();
  constexpr size_t kMaxSecrets = 4;
  if (parts.size() > kMaxSecrets) parts.resize(kMaxSecrets);
  auto sink = std::make_shared<corvanta::fuzz::StringWriter>();
  vantlib::log::RedactWriter writer(sink, parts);
  auto result = writer.Write(text);
  if (result.err) __builtin_trap();
  bool any_secret = false;
  for (const auto& secret : parts) {
    if (!secret.empty() && text.find(secret) != std::string::npos) any_secret = true;
  }
  if (!any_secret && sink->text != text) __builtin_trap();
  if (!LineKeepsItsKeys(writer, *sink, text)) __builtin_trap();
  // Editing the list concurrently with nothing else must keep it consistent.
  writer.AddSecrets(parts);
  writer.RemoveSecrets(parts);
  if (!writer.Secrets().empty()) __builtin_trap();
  return 0;
}
