// A bounded, randomized soak of hostile peers. Each run is the whole diagnosis in this process
// against a test world whose service URLs (and in some runs the pinned site or the
// fingerprint list) answer every request with a fault drawn from a table; a failing URL is asked three times, so
// one run opens some forty connections. After each run: the transcript on standard output has the form that the
// faults allow, the log file holds the same transcript, the result matches the verdict it ends with, no
// process of the run is left, and each debug line, an attempt's road included, is one JSON object.
//
// The seed is fixed. A failure names the seed of its run; the run alone is replayed with
//   CORVANTA_SOAK_SEED=<seed> CORVANTA_SOAK_RUNS=1 e2e_tests --gtest_filter='HostilePeerSoak*'
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/build_settings.h"
#include "tests/support/captured_log.h"
#include "tests/support/in_process_diagnosis.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_world.h"
#include "tests/support/transcript.h"
#include "vantlib/log/logger.h"

namespace corvanta {
namespace {

using namespace std::chrono_literals;
using namespace testing::transcript;
using testing::Scenario;
using testing::TestWorld;
using Json = nlohmann::json;
namespace endpoint = testing::endpoint;

constexpr uint32_t kSeed = 20240611;
constexpr int kRuns = 8;
constexpr int kServices = static_cast<int>(corvanta::kConnectivityUrlsCount);
constexpr int kAttempts = 3;
constexpr auto kRetryWait = 20ms;
const std::string kRetryText = "20ms";
constexpr auto kRunLimit = 240s;

// What one attempt may print, as bits of a set.
constexpr unsigned kConnected = 1, kNoStatus = 2, kStatus200 = 4;

struct Fault {
  std::string name;
  Json behaviour;
  unsigned allowed;  // the outcome bits above
};

// The generator is fully specified by the standard; the distributions are not, so draws use
// it directly and replay the same on every platform.
using Rng = std::mt19937;
uint32_t Below(Rng& rng, uint32_t n) { return static_cast<uint32_t>(rng() % n); }
template <typename T>
const T& Pick(Rng& rng, const std::vector<T>& choices) {
  return choices[Below(rng, static_cast<uint32_t>(choices.size()))];
}

std::string Printable(Rng& rng, uint32_t length) {
  std::string text;
  for (uint32_t i = 0; i < length; ++i) text += static_cast<char>('!' + Below(rng, 94));
  return text;
}
std::string AnyBytes(Rng& rng, uint32_t length) {
  std::string bytes;
  for (uint32_t i = 0; i < length; ++i) bytes += static_cast<char>(Below(rng, 256));
  return bytes;
}
std::string Answer(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

Fault Healthy(Rng&) { return {"healthy", endpoint::Respond(200), kConnected}; }

Fault ResetAtRandomByte(Rng& rng) {
  const std::string answer = Answer(Printable(rng, 1 + Below(rng, 300)));
  const uint32_t at = Below(rng, static_cast<uint32_t>(answer.size()));
  Json behaviour = endpoint::Raw(answer);
  behaviour["reset_at"] = at;
  behaviour["pause_ms"] = 20;
  // Before the status line's end no status is known; after it, the reset may still take
  // unread bytes with it.
  unsigned allowed = at <= answer.find('\n') ? kNoStatus : kNoStatus | kStatus200;
  return {"reset at byte " + std::to_string(at) + " of " + std::to_string(answer.size()), behaviour, allowed};
}

Fault Drip(Rng& rng) {
  Json behaviour = endpoint::Raw(Answer(Printable(rng, Below(rng, 40))));
  behaviour["drip_ms"] = 1;
  return {"byte-by-byte drip", behaviour, kConnected};
}

Fault HugeAnnouncedLength(Rng& rng) {
  struct Length {
    const char* text;
    unsigned allowed;
  };
  static const std::vector<Length> lengths = {
      {"1000000000000", kStatus200},
      {"9223372036854775807", kStatus200},
      // Past the largest length: read until the connection closes.
      {"99999999999999999999999999", kConnected},
      {"-1", kStatus200},
  };
  const Length& length = Pick(rng, lengths);
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::string(length.text) + "\r\n\r\n";
  return {std::string("announced length ") + length.text, endpoint::Raw(head + Printable(rng, Below(rng, 64))),
          length.allowed};
}

Fault BadChunkSize(Rng& rng) {
  static const std::vector<std::string> chunks = {"zz\r\nok\r\n0\r\n\r\n",          "-5\r\nhello\r\n0\r\n\r\n",
                                                  "FFFFFFFFFFFFFFFFFFFF\r\nok\r\n", "10\r\nshort",
                                                  "5\r\nhello\r\nxyz\r\n",          "5;\x01\x02\r\nhello\r\n"};
  const std::string& chunk = Pick(rng, chunks);
  return {"bad chunk size", endpoint::Raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk),
          kStatus200};
}

Fault GarbageStatusLine(Rng& rng) {
  static const std::vector<std::string> lines = {"HTTP/1.1 2x0 OK", "HTTP/1.1 99999999999999999999 OK",
                                                 "HTTP/7.0 200 OK", "ICY 200 OK", "HTTP/1.1"};
  std::string line = Below(rng, 2) ? Pick(rng, lines) : Printable(rng, 1 + Below(rng, 80));
  return {"garbage status line", endpoint::Raw(line + "\r\nContent-Length: 2\r\n\r\nok"), kNoStatus};
}

Fault HugeHeaders(Rng& rng) {
  Json behaviour = endpoint::Respond(200);
  switch (Below(rng, 3)) {
    case 0:  // many lines, past the client's bound on a head
      behaviour["filler_headers"] = (320 << 10) + Below(rng, 2 << 20);
      behaviour["filler_line"] = 20 + Below(rng, 8000);
      return {"huge headers", behaviour, kStatus200};
    case 1:  // one line past the client's bound on a line
      behaviour["filler_headers"] = behaviour["filler_line"] = (110 << 10) + Below(rng, 1 << 20);
      return {"one huge header line", behaviour, kStatus200};
    default:  // large, but within the bounds
      behaviour["filler_headers"] = 1 + Below(rng, 200 << 10);
      behaviour["filler_line"] = 20 + Below(rng, 8000);
      return {"large headers", behaviour, kConnected};
  }
}

Fault CloseWithoutAnswer(Rng&) { return {"close without an answer", Json{{"close", true}}, kNoStatus}; }

const std::vector<std::function<Fault(Rng&)>>& FaultTable() {
  static const std::vector<std::function<Fault(Rng&)>> table = {
      Healthy,      ResetAtRandomByte, Drip,        HugeAnnouncedLength,
      BadChunkSize, GarbageStatusLine, HugeHeaders, CloseWithoutAnswer};
  return table;
}

// The faults one endpoint answers its three requests with.
struct Endpoint {
  std::vector<Fault> attempts;
  std::string garbage;  // bytes instead of TLS on every connection; empty: none
};

Endpoint DrawEndpoint(Rng& rng, bool garbage_allowed) {
  Endpoint drawn;
  if (garbage_allowed && Below(rng, 8) == 0) {
    drawn.garbage = AnyBytes(rng, 1 + Below(rng, 2000));
    drawn.attempts.assign(kAttempts, Fault{"random bytes instead of TLS", Json(), kNoStatus});
    return drawn;
  }
  for (int k = 0; k < kAttempts; ++k) drawn.attempts.push_back(Pick(rng, FaultTable())(rng));
  return drawn;
}

Json Behaviour(const Endpoint& endpoint) {
  std::vector<Json> steps;
  for (const Fault& fault : endpoint.attempts) steps.push_back(fault.behaviour);
  return endpoint::Sequence(steps);
}

// One run's world: the fingerprint list is broken in about one run of eight and the pinned
// site faulty in about one of four (the certificate test ends the diagnosis when either
// fails); every service URL is faulty.
struct Plan {
  uint32_t seed;
  std::optional<Fault> cdn;
  Endpoint site;
  std::vector<Endpoint> services;  // [n - 1]
  Scenario scenario;
};

Plan DrawPlan(uint32_t seed) {
  Rng rng(seed);
  Plan plan{seed, {}, {}, {}, {}};
  if (Below(rng, 8) == 0) {
    // One request only, and no answer that could be read as a list.
    do {
      plan.cdn = Pick(rng, FaultTable())(rng);
    } while (plan.cdn->allowed & kConnected);
    plan.scenario.fingerprints = plan.cdn->behaviour;
  }
  plan.site.attempts.assign(kAttempts, Healthy(rng));
  if (Below(rng, 4) == 0) {
    plan.site = DrawEndpoint(rng, false);
    plan.scenario.site = Behaviour(plan.site);
  }
  for (int n = 1; n <= kServices; ++n) {
    plan.services.push_back(DrawEndpoint(rng, true));
    const Endpoint& drawn = plan.services.back();
    if (drawn.garbage.empty()) {
      plan.scenario.services[n] = Behaviour(drawn);
    } else {
      plan.scenario.service_garbage[n] = drawn.garbage;
    }
  }
  return plan;
}

// Reads a transcript front to back and notes where it leaves the form the faults allow.
class TranscriptCheck {
 public:
  explicit TranscriptCheck(const std::string& text) : text_(text) {}

  void Expect(const std::string& part) {
    if (text_.compare(at_, part.size(), part) == 0) {
      at_ += part.size();
    } else {
      Note("expected \"" + part + "\"");
    }
  }
  void ExpectEnd() {
    if (at_ != text_.size()) Note("expected the end");
  }
  // One line that begins with `prefix`.
  void ExpectLineStarting(const std::string& prefix) {
    if (text_.compare(at_, prefix.size(), prefix) == 0) {
      Line();
    } else {
      Note("expected a line starting \"" + prefix + "\"");
    }
  }

  // The attempt lines of one probe (and the retry notices between them); true when an
  // attempt connected.
  bool Probe(const std::string& host, const Endpoint& endpoint) {
    for (int k = 0; k < kAttempts; ++k) {
      if (k > 0) Expect(Retry(kRetryText));
      const std::string line = Line();
      const unsigned outcome = line == " [ Connection to " + host + " successful. ]\n"      ? kConnected
                               : line == "Failed to access URL: " + host + " Status: N/A\n" ? kNoStatus
                               : line == "Failed to access URL: " + host + " Status: 200\n" ? kStatus200
                                                                                            : 0;
      const Fault& fault = endpoint.attempts[static_cast<size_t>(k)];
      if ((outcome & fault.allowed) == 0) {
        problems_ += host + " attempt " + std::to_string(k + 1) + " (" + fault.name + ") printed: " + line;
      }
      if (outcome == kConnected) return true;
      if (outcome == 0) return false;  // off the form: the rest would only repeat the note
    }
    return false;
  }

  const std::string& problems() const { return problems_; }

 private:
  std::string Line() {
    size_t end = text_.find('\n', at_);
    end = end == std::string::npos ? text_.size() : end + 1;
    std::string line = text_.substr(at_, end - at_);
    at_ = end;
    return line;
  }
  void Note(const std::string& what) {
    if (problems_.empty()) problems_ = what + " at: " + text_.substr(at_, 200) + "\n";
    at_ = text_.size();
  }

  const std::string& text_;
  size_t at_ = 0;
  std::string problems_;
};

// The whole transcript of a run of `plan`; returns whether it ends as a failed diagnosis.
bool CheckTranscript(TranscriptCheck& check, const Plan& plan) {
  check.Expect(Heading() + DnsOk() + CertHeading());
  if (plan.cdn) {
    check.ExpectLineStarting("Error loading fingerprints: ");
    check.Expect(CertFailed() + FailureTail());
    check.ExpectEnd();
    return true;
  }
  check.Expect(" [ Downloaded fingerprints ]\n");
  if (!check.Probe("127.0.0.1", plan.site)) {
    check.Expect(CertFailed() + FailureTail());
    check.ExpectEnd();
    return true;
  }
  check.Expect(" [ Certificate Validation successful. ]\n" + ServicesHeading());
  int failed = 0;
  for (int n = 1; n <= kServices; ++n) failed += !check.Probe(TestWorld::ServiceHost(n), plan.services[n - 1]);
  check.Expect(failed ? " [ ERROR: Failed to access " + std::to_string(failed) + " URLs. ]\n"
                      : " [ Successfully connected to Corvanta services. ]\n");
  check.Expect(Interfaces() + TracerouteOk() + (failed ? FailureTail() : Complete()));
  check.ExpectEnd();
  return failed > 0;
}

// Every line one JSON object with a level; the line of every HTTP attempt (the fingerprint
// download's, which every run makes, included) tells its result, route and timings, whatever
// the peer sent.
void ExpectJsonLines(const std::string& text) {
  std::istringstream lines(text);
  int attempts = 0;
  for (std::string line; std::getline(lines, line);) {
    Json parsed = Json::parse(line, nullptr, false);
    ASSERT_TRUE(parsed.is_object()) << line;
    EXPECT_TRUE(parsed.contains("level")) << line;
    if (!parsed.contains("attempt") && parsed.value("step", "") != "fingerprints") continue;
    ++attempts;
    EXPECT_TRUE(parsed.contains("result") && parsed.contains("route") && parsed["timings"].is_object()) << line;
  }
  EXPECT_GT(attempts, 0);
}

uint32_t FromEnvironment(const char* name, uint32_t fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? static_cast<uint32_t>(std::strtoul(value, nullptr, 10)) : fallback;
}

TEST(HostilePeerSoakE2E, RunsAgainstRandomFaultsKeepTheirForm) {
  const uint32_t seed = FromEnvironment("CORVANTA_SOAK_SEED", kSeed);
  const uint32_t runs = FromEnvironment("CORVANTA_SOAK_RUNS", kRuns);
  testing::TempDir work;
  diagnose::DiagnoseTimings timings;
  timings.probe.retry_wait = kRetryWait;
  for (uint32_t run = 0; run < runs; ++run) {
    const Plan plan = DrawPlan(seed + run);
    SCOPED_TRACE("run seed " + std::to_string(plan.seed) + "; replay it alone with CORVANTA_SOAK_SEED=" +
                 std::to_string(plan.seed) + " CORVANTA_SOAK_RUNS=1");
    TestWorld world(plan.scenario);
    ASSERT_EQ(world.failure(), "");
    // The run's children carry the world's HOME, by which leftovers are found.
    testing::ScopedEnv path("PATH", world.tool_path());
    testing::ScopedEnv home("HOME", world.dir().path());
    const std::string log_path = work.Path("run-" + std::to_string(run) + ".log");
    const std::string out_path = work.Path("run-" + std::to_string(run) + ".out");
    testing::CapturedLog debug_lines;
    vantlib::log::SetThreshold(vantlib::log::Level::kDebug);
    vantlib::Error err = testing::RunDiagnosisInProcess(world, log_path, out_path, timings, kRunLimit);
    vantlib::log::SetThreshold(vantlib::log::Level::kInfo);
    ExpectJsonLines(debug_lines.Text());

    std::string masking;
    const std::string out = MaskInterfaces(StripColor(testing::ReadFileText(out_path)), &masking);
    TranscriptCheck check(out);
    const bool failed = CheckTranscript(check, plan);
    EXPECT_EQ(check.problems(), "") << out;
    EXPECT_EQ(masking, "");
    EXPECT_EQ(MaskInterfaces(testing::ReadFileText(log_path), &masking), out);
    EXPECT_EQ(err ? err.message() : "", failed ? "diagnose failed" : "");
    EXPECT_THAT(world.LeftoverProcesses(), ::testing::IsEmpty());
  }
}

}  // namespace
}  // namespace corvanta
