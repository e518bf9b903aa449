// Cost of the timed burst: one write with no busy-wait on the simulated
// port, set beside a bare loop of volatile stores measured in the same run;
// one write on the real-port path, a PPWDATA ioctl answered by the ppdev
// stand-in this benchmark is linked with (one system call per write, as on
// a real port, without the port's own bus time); and one busy-wait
// iteration. The closing lines give the ratios of the write costs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

// Times bursts of kLoops loops on `port`, reporting the time of one write.
template <typename Port>
void time_bursts(benchmark::State& state, Port& port) {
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

void BM_BurstWriteNoDelaySimulated(benchmark::State& state) {
  camera::SimulatedPort port;
  time_bursts(state, port);
}
BENCHMARK(BM_BurstWriteNoDelaySimulated)->Arg(0);

void BM_BurstWriteNoDelayPpdevIoctl(benchmark::State& state) {
  camera::PpdevPort port;
  if (camera::PpdevPort::open(camera::kPrinterPortDevice, port) !=
      camera::PortOpenResult::kClaimed) {
    state.SkipWithError("the ppdev stand-in did not answer for the device");
    return;
  }
  time_bursts(state, port);
}
BENCHMARK(BM_BurstWriteNoDelayPpdevIoctl)->Arg(0);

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

// The console output, plus the time per write of each run (the
// "ns_per_write" counter, which holds seconds) kept for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  double seconds_per_write(const std::string& name) const {
    const auto it = ns_per_write_.find(name);
    return it == ns_per_write_.end() ? 0.0 : it->second;
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const auto it = run.counters.find("ns_per_write");
      if (it != run.counters.end()) {
        ns_per_write_[run.run_name.function_name] = it->second.value;
      }
    }
  }

  void print_ratios() const {
    const double simulated = seconds_per_write("BM_BurstWriteNoDelaySimulated");
    const double bare = seconds_per_write("BM_BareVolatileStores");
    const double ioctl = seconds_per_write("BM_BurstWriteNoDelayPpdevIoctl");
    if (simulated > 0.0 && bare > 0.0) {
      std::printf("burst write / bare volatile store = %.3f (target <= 1.5)\n", simulated / bare);
    }
    if (ioctl > 0.0 && simulated > 0.0) {
      std::printf("ppdev ioctl write / simulated register write = %.0f (%.1f ns against %.3f ns)\n",
                  ioctl / simulated, ioctl * 1e9, simulated * 1e9);
    }
  }

 private:
  std::map<std::string, double> ns_per_write_;
};

}  // namespace

int main(int argc, char** argv) {
  // The stand-in answers plainly: no log, no refusal, and the real clock,
  // which the benchmark's own timing reads through it.
  unsetenv("PPDEV_STANDIN_LOG");
  unsetenv("PPDEV_STANDIN_REFUSE");
  unsetenv("PPDEV_STANDIN_TICKS");
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
