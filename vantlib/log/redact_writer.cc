/*
 * Masks registered secrets in text on its way to another writer. Write masks plain text as a
 * whole; for a log line, MaskedValue masks the values before encoding and WriteLevel then passes
 * the finished line on untouched. One lock guards the secrets and the destination: writes hold it
 * shared, while list changes and a switch of destination hold it exclusively, so each write sees
 * one whole list. A method that changes the list must end with SecretsChanged, or MaskedValue
 * works from stale data.
 */
#include "vantlib/log/redact_writer.h"

#include <unistd.h>

#include <mutex>
#include <shared_mutex>
#include <unordered_set>

#include "vantlib/log/user_information.h"

namespace vantlib::log {
namespace {

// Order and duplicates are kept. An empty secret matches at every position, so ReplaceAll would
// never move forward on it.
std::vector<Secret> NonEmptySecrets(const std::vector<std::string>& texts) {
  std::vector<Secret> secrets;
  for (const auto& text : texts) {
    if (!text.empty()) secrets.emplace_back(text);
  }
  return secrets;
}

// Replaces every non-overlapping occurrence of `secret` in `text`, left to right.
std::string ReplaceAll(std::string_view text, std::string_view secret) {
  std::string out;
  size_t from = 0;
  for (size_t at = text.find(secret); at != std::string_view::npos; at = text.find(secret, from)) {
    out.append(text.substr(from, at - from));
    out.append(kRedactionMask);
    // The search resumes behind the match: "aa" in "aaa" matches at 0, goes on from 2 and leaves
    // the tail "a".
    from = at + secret.size();
  }
  out.append(text.substr(from));
  return out;
}

bool IsStandardStream(int fd) { return fd == STDOUT_FILENO || fd == STDERR_FILENO; }

void TryClose(const std::shared_ptr<Writer>& w) {
  Closer* closer = w ? w->closer() : nullptr;
  if (closer == nullptr || IsStandardStream(closer->fd())) return;
  [[maybe_unused]] Error ignored = closer->Close();
}

}  // namespace

std::optional<std::string> MaskSecrets(std::string_view text, const std::vector<Secret>& secrets) {
  std::optional<std::string> current;
  for (const auto& secret : secrets) {
    std::string_view view = current ? std::string_view(*current) : text;
    if (view.find(secret.bytes()) == std::string_view::npos) continue;
    // `view` may point into `current`; ReplaceAll builds a separate string first, so the old text
    // lives until it has been read.
    current = ReplaceAll(view, secret.bytes());
  }
  return current;
}

RedactWriter::RedactWriter(std::shared_ptr<Writer> w, const std::vector<std::string>& secrets,
                           const std::vector<RedactOption>& opts)
    : w_(std::move(w)) {
  RedactWriterConfig config{NonEmptySecrets(secrets), MaskSecrets};
  // Options run after the filtering and may add secrets or replace the modifier.
  for (const auto& opt : opts) opt(config);
  secrets_ = std::move(config.secrets);
  secret_modifier_ = std::move(config.secret_modifier);
  SecretsChanged();
}

void RedactWriter::SecretsChanged() {
  bare_secrets_.clear();
  for (const Secret& secret : secrets_) {
    if (secret.bytes().size() >= kMinBareSecretBytes) bare_secrets_.push_back(secret);
  }
  any_secrets_.store(!secrets_.empty(), std::memory_order_release);
}

WriteResult RedactWriter::Write(std::string_view p) {
  // The lock is held until the destination returns, so Output cannot close it in mid-write;
  // several writes may still reach it at once.
  std::shared_lock lock(mu_);
  std::optional<std::string> masked = secret_modifier_(p, secrets_);
  return w_->Write(masked ? std::string_view(*masked) : p);
}

std::optional<std::string> RedactWriter::MaskedValue(std::string_view value) {
  if (!any_secrets_.load(std::memory_order_acquire)) return std::nullopt;
  std::shared_lock lock(mu_);
  // User information goes first: with the secret "hunter2", "u:hunter2@h" becomes "[REDACTED]@h",
  // whereas the other order would leave "u:" in view.
  std::optional<std::string> user_information = MaskUserInformation(value, secrets_);
  std::optional<std::string> masked =
      secret_modifier_(user_information ? std::string_view(*user_information) : value, bare_secrets_);
  return masked ? masked : user_information;
}

WriteResult RedactWriter::WriteLevel(Level, std::string_view p) {
  std::shared_lock lock(mu_);
  return w_->Write(p);
}

std::vector<Secret> RedactWriter::Secrets() {
  std::shared_lock lock(mu_);
  return secrets_;
}

void RedactWriter::AddSecrets(const std::vector<std::string>& secrets) {
  std::unique_lock lock(mu_);
  std::unordered_set<std::string> set;
  for (const auto& s : secrets) {
    if (!s.empty()) set.insert(s);
  }
  // The set also drops duplicates already listed and gives no fixed order, though MaskSecrets
  // applies secrets in list order.
  for (const auto& s : secrets_) set.insert(s.bytes());
  secrets_.clear();
  for (const auto& s : set) secrets_.emplace_back(s);
  SecretsChanged();
}

void RedactWriter::RemoveSecrets(const std::vector<std::string>& secrets) {
  std::unique_lock lock(mu_);
  for (const auto& target : secrets) {
    // The last entry moves into the freed place and is compared in turn.
    for (size_t i = 0; i < secrets_.size();) {
      if (secrets_[i].bytes() == target) {
        secrets_[i] = secrets_.back();
        secrets_.pop_back();
      } else {
        ++i;
      }
    }
  }
  SecretsChanged();
}

void RedactWriter::SetSecrets(const std::vector<std::string>& secrets) {
  std::unique_lock lock(mu_);
  secrets_ = NonEmptySecrets(secrets);
  SecretsChanged();
}

void RedactWriter::Output(std::shared_ptr<Writer> wr) {
  std::unique_lock lock(mu_);
  // This must come before the assignment, which gives up the old writer.
  TryClose(w_);
  w_ = std::move(wr);
}

std::unique_ptr<RedactWriter> NewRedactWriter(std::shared_ptr<Writer> w, const std::vector<std::string>& secrets,
                                              const std::vector<RedactOption>& opts) {
  return std::make_unique<RedactWriter>(std::move(w), secrets, opts);
}

}  // namespace vantlib::log
