// Time and memory of capturing a command that prints without end: a traceroute that writes
// 30 MB and fails. The capture keeps the last 64 KiB, so the process's peak resident size
// (reported as peak_rss_kib) must not grow with the output; the goal is under 32 MiB for the
// whole benchmark process.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>

#include "vantlib/base/bounded_text.h"
#include "vantlib/base/context.h"
#include "vantlib/command/process.h"

namespace {

constexpr size_t kFloodBytes = 30'000'000;

long PeakRssKib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
#ifdef __APPLE__
  return usage.ru_maxrss / 1024;  // bytes there, KiB on Linux
#else
  return usage.ru_maxrss;
#endif
}

// The keeper alone: 30 MB in the 64 KiB pieces a pipe read delivers.
void BM_TailKeeperFlood(benchmark::State& state) {
  const std::string piece(64 * 1024, 'x');
  for (auto _ : state) {
    vantlib::text::TailKeeper keeper(vantlib::command::kMaxCapturedOutput);
    for (size_t sent = 0; sent < kFloodBytes; sent += piece.size()) keeper.Append(piece);
    benchmark::DoNotOptimize(keeper.Take());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFloodBytes));
  state.counters["peak_rss_kib"] = static_cast<double>(PeakRssKib());
}
BENCHMARK(BM_TailKeeperFlood)->Unit(benchmark::kMillisecond);

// The whole capture of a flooding traceroute stand-in, child process and pipe included.
void BM_TracerouteFloodCapture(benchmark::State& state) {
  const vantlib::command::Command flood{
      "/bin/sh", {"-c", "yes ' 9  * * *' | head -c 30000000; echo 'traceroute: unreachable' >&2; exit 1"}, {}};
  size_t kept = 0;
  for (auto _ : state) {
    vantlib::command::RunResult result = vantlib::command::RunCombined(vantlib::Context::Background(), flood);
    kept = result.output.size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFloodBytes));
  state.counters["kept_bytes"] = static_cast<double>(kept);
  state.counters["peak_rss_kib"] = static_cast<double>(PeakRssKib());
}
BENCHMARK(BM_TracerouteFloodCapture)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
