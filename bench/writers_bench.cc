// Throughput of the writers every console and log line passes through.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "app/diagnose/color_strip_writer.h"
#include "vantlib/log/logger.h"
#include "vantlib/log/redact_writer.h"

namespace {

// Counts bytes and remembers whether it was handed the caller's own buffer.
class CountingWriter : public vantlib::Writer {
 public:
  vantlib::WriteResult Write(std::string_view p) override {
    bytes += p.size();
    last_data = p.data();
    return {p.size(), vantlib::Error()};
  }
  size_t bytes = 0;
  const char* last_data = nullptr;
};

const std::string kLogLine =
    R"({"level":"warn","category":"traceroute failed","component":"support","time":"2026-12-15T03:20:18Z","message":"failed to execute command; output:\n\nexit status 1"})"
    "\n";

void BM_ColorStripColouredLine(benchmark::State& state) {
  CountingWriter sink;
  corvanta::diagnose::ColorStripWriter writer(corvanta::diagnose::ColorSequencePattern(), sink);
  for (auto _ : state) {
    writer.Write("\x1b[32m");
    writer.Write(" [ Connection to corvanta-updates.s3.amazonaws.com successful. ]\n");
    writer.Write("\x1b[0m");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 75);
}
BENCHMARK(BM_ColorStripColouredLine);

void BM_ColorStripTracerouteOutput(benchmark::State& state) {
  std::string output;
  for (int hop = 1; hop <= 30; ++hop) {
    output += " " + std::to_string(hop) + "  192.0.2." + std::to_string(hop) + " (192.0.2." + std::to_string(hop) +
              ")  1.234 ms  1.456 ms  1.678 ms\n";
  }
  CountingWriter sink;
  corvanta::diagnose::ColorStripWriter writer(corvanta::diagnose::ColorSequencePattern(), sink);
  for (auto _ : state) writer.Write(output);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * output.size()));
}
BENCHMARK(BM_ColorStripTracerouteOutput);

// With no secret present the line must reach the destination without a copy.
void BM_RedactNoSecretPresent(benchmark::State& state) {
  auto sink = std::make_shared<CountingWriter>();
  std::vector<std::string> secrets;
  for (int i = 0; i < state.range(0); ++i) secrets.push_back("secret-value-" + std::to_string(i));
  vantlib::log::RedactWriter writer(sink, secrets);
  for (auto _ : state) writer.Write(kLogLine);
  if (sink->last_data != kLogLine.data()) state.SkipWithError("line was copied");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLogLine.size()));
}
BENCHMARK(BM_RedactNoSecretPresent)->Arg(0)->Arg(1)->Arg(16);

void BM_RedactSecretPresent(benchmark::State& state) {
  auto sink = std::make_shared<CountingWriter>();
  vantlib::log::RedactWriter writer(sink, {"traceroute"});
  for (auto _ : state) writer.Write(kLogLine);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLogLine.size()));
}
BENCHMARK(BM_RedactSecretPresent);

void BM_LogEventEncoding(benchmark::State& state) {
  auto sink = std::make_shared<CountingWriter>();
  vantlib::log::RedactWriter writer(sink, {});
  vantlib::log::StructuredLogger logger(writer, vantlib::log::Level::kInfo);
  for (auto _ : state) {
    logger.Warn()
        .Str("category", "traceroute failed")
        .Str("component", "support")
        .Msg("failed to execute command; output:\n\nexit status 1");
  }
}
BENCHMARK(BM_LogEventEncoding);

void BM_LogEventBelowThreshold(benchmark::State& state) {
  auto sink = std::make_shared<CountingWriter>();
  vantlib::log::RedactWriter writer(sink, {});
  vantlib::log::StructuredLogger logger(writer, vantlib::log::Level::kInfo);
  for (auto _ : state) logger.Trace().Str("category", "x").Msg("dropped");
}
BENCHMARK(BM_LogEventBelowThreshold);

}  // namespace

BENCHMARK_MAIN();
