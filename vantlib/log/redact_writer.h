#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantlib/base/rw_lock.h"
#include "vantlib/base/writer.h"

namespace vantlib::log {

enum class Level : int8_t;

// One secret: the writer's own copy of its bytes. Prints as one '*' per byte.
class Secret {
 public:
  explicit Secret(std::string bytes) : bytes_(std::move(bytes)) {}
  const std::string& bytes() const { return bytes_; }
  std::string String() const { return std::string(bytes_.size(), '*'); }
  friend bool operator==(const Secret&, const Secret&) = default;

 private:
  std::string bytes_;
};

// Returns the text to write, or nothing when the text is to go out unchanged (no copy).
using SecretModifier =
    std::function<std::optional<std::string>(std::string_view text, const std::vector<Secret>&)>;

struct RedactWriterConfig {
  std::vector<Secret> secrets;
  SecretModifier secret_modifier;
};
using RedactOption = std::function<void(RedactWriterConfig&)>;

inline constexpr std::string_view kRedactionMask = "[REDACTED]";

// Secrets shorter than this turn up by chance inside ordinary words (a user name "u" in
// "debug"): a log line masks them only where they stand as the user information of a URL or
// a proxy setting.
inline constexpr size_t kMinBareSecretBytes = 4;

// The default modifier: each secret in list order replaces its non-overlapping
// occurrences (left to right) with the mask, searching the text that earlier secrets
// produced.
std::optional<std::string> MaskSecrets(std::string_view text, const std::vector<Secret>& secrets);

// A writer that masks every registered secret in the bytes it passes on.
class RedactWriter : public Writer {
 public:
  RedactWriter(std::shared_ptr<Writer> w, const std::vector<std::string>& secrets,
               const std::vector<RedactOption>& opts = {});

  WriteResult Write(std::string_view p) override;
  // The form the logger calls with each encoded line (the level is ignored). The line goes
  // out as it stands: its values were masked before they were encoded (MaskedValue), and
  // masking the encoded line could hit its keys and its syntax.
  WriteResult WriteLevel(Level level, std::string_view p);

  // `value`, a text a log line carries, masked before it is encoded: every secret of at least
  // kMinBareSecretBytes as Write would mask it, and every secret where it stands as the user
  // information of a URL or proxy setting (MaskUserInformation). Nothing when it has none.
  std::optional<std::string> MaskedValue(std::string_view value);
  std::vector<Secret> Secrets();
  void AddSecrets(const std::vector<std::string>& secrets);
  void RemoveSecrets(const std::vector<std::string>& secrets);
  void SetSecrets(const std::vector<std::string>& secrets);
  // Replaces the destination, closing the previous one where that is allowed (never
  // standard output or standard error).
  void Output(std::shared_ptr<Writer> wr);

 private:
  // Refreshes bare_secrets_ after a change of secrets_ (under the exclusive lock).
  void SecretsChanged();

  std::vector<Secret> secrets_;
  std::vector<Secret> bare_secrets_;  // those masked anywhere in a log line's values
  // Whether secrets_ holds any, so that a line's values pass without taking the lock each
  // when there is nothing to mask; set under the exclusive lock.
  std::atomic<bool> any_secrets_ = false;
  SecretModifier secret_modifier_;
  std::shared_ptr<Writer> w_;
  RwLock mu_;
};

std::unique_ptr<RedactWriter> NewRedactWriter(std::shared_ptr<Writer> w, const std::vector<std::string>& secrets,
                                              const std::vector<RedactOption>& opts = {});

}  // namespace vantlib::log
