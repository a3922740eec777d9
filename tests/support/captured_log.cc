/*
 * Swaps the process logger's output for an in-memory sink on construction and for standard error
 * on destruction; Text and Lines work on a copy taken under the sink's lock, so they can be called
 * while logging goes on.
 */
#include "tests/support/captured_log.h"

#include <sstream>

#include "vantlib/log/logger.h"

namespace corvanta::testing {

class CapturedLog::Sink : public vantlib::Writer {
 public:
  vantlib::WriteResult Write(std::string_view p) override {
    std::lock_guard lock(mu_);
    text_.append(p);
    return {p.size(), vantlib::Error()};
  }
  std::string Text() {
    std::lock_guard lock(mu_);
    return text_;
  }

 private:
  std::mutex mu_;
  std::string text_;
};

CapturedLog::CapturedLog() : sink_(std::make_shared<Sink>()) { vantlib::log::Logger().writer().Output(sink_); }

CapturedLog::~CapturedLog() {
  // The empty deleter lets a shared_ptr refer to the standard error writer without owning it; the
  // default one would delete it.
  vantlib::log::Logger().writer().Output(
      std::shared_ptr<vantlib::Writer>(&vantlib::StderrWriter(), [](vantlib::Writer*) {}));
}

std::string CapturedLog::Text() const { return sink_->Text(); }

std::vector<nlohmann::json> CapturedLog::Lines() const {
  std::vector<nlohmann::json> lines;
  std::istringstream in(Text());
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
  }
  return lines;
}

}  // namespace corvanta::testing
