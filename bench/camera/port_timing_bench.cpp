// Cost of the timed burst on the simulated port: one write with no
// busy-wait, set beside a bare loop of volatile stores measured in the same
// run, and one busy-wait iteration. The closing line gives the ratio of the
// two write costs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "camera/platform/printer_port.h"
#include "camera/port_timing.h"

namespace {

constexpr std::uint16_t kLoops = 1000;
constexpr std::int64_t kWrites = std::int64_t{kLoops} * camera::kWritesPerLoop;

// The bare loop's register, a volatile object like the simulated port's.
volatile std::uint8_t bare_data_register = 0;

void BM_BurstWriteNoDelaySimulated(benchmark::State& state) {
  camera::SimulatedPort port;
  // Read the delay from the state so that it is not a constant the
  // compiler could fold into the burst.
  const auto delay = static_cast<std::uint16_t>(state.range(0));
  for (auto _ : state) {
    camera::port_burst(port, delay, kLoops);
  }
  state.SetItemsProcessed(state.iterations() * kWrites);
  state.counters["ns_per_write"] = benchmark::Counter(
      static_cast<double>(kWrites),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BurstWriteNoDelaySimulated)->Arg(0);

void BM_BareVolatileStores(benchmark::State& state) {
  for (auto _ : state) {
    std::uint8_t value = 0x00;
    for (std::int64_t i = 0; i < kWrites; ++i) {
      bare_data_register = value;
      value ^= 0xFF;
    }
  }
  state.SetItemsProcessed(state.iterations() * kWrites);
  state.counters["ns_per_write"] = benchmark::Counter(
      static_cast<double>(kWrites),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BareVolatileStores);

void BM_BusyWaitIteration(benchmark::State& state) {
  const auto delay = static_cast<std::uint16_t>(state.range(0));
  for (auto _ : state) {
    camera::busy_wait(delay);
  }
  state.counters["ns_per_iteration"] =
      benchmark::Counter(static_cast<double>(delay), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}
BENCHMARK(BM_BusyWaitIteration)->Arg(50)->Arg(1000)->Arg(65535);

// The console output, plus the ns per write of each run kept for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const auto it = run.counters.find("ns_per_write");
      if (it != run.counters.end()) {
        ns_per_write_[run.run_name.function_name] = it->second.value;
      }
    }
  }

  void print_ratio() const {
    const auto burst = ns_per_write_.find("BM_BurstWriteNoDelaySimulated");
    const auto bare = ns_per_write_.find("BM_BareVolatileStores");
    if (burst != ns_per_write_.end() && bare != ns_per_write_.end() && bare->second > 0.0) {
      std::printf("burst write / bare volatile store = %.3f (target <= 1.5)\n",
                  burst->second / bare->second);
    }
  }

 private:
  std::map<std::string, double> ns_per_write_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio();
  benchmark::Shutdown();
  return 0;
}
