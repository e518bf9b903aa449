// Timing of printer-port writes. A burst writes 0x00 and 0xFF alternately to
// the port's data register, each write followed by a busy-wait, and is timed
// with the tick counter. The busy-wait is the delay unit with which the
// camera software paces the port, so the set-up program calibrates it here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "camera/platform/printer_port.h"
#include "camera/platform/tick_counter.h"

namespace camera {

// Writes in one loop of a burst: 0x00, 0xFF, ... 25 times over.
inline constexpr int kWritesPerLoop = 100;

// Counts from 0 while below `delay_count`, doing nothing else. The empty asm
// takes the counter as an operand the compiler must assume it changes, so
// the loop can be neither removed nor shortened; each iteration costs the
// same on a given processor whatever surrounds it. Returns the count it
// reached, the iterations done (the callers in a burst ignore it).
inline unsigned busy_wait(std::uint16_t delay_count) {
  unsigned i = 0;
  for (; i < delay_count; ++i) {
    asm volatile("" : "+r"(i));
  }
  return i;
}

// Microseconds per write of a burst of `num_of_loops` loops that took
// `ticks`: ticks / (num_of_loops * 18.2) * 10000.0, formed in extended
// precision and rounded to double once. 0 loops give 0.0.
double loop_time_us(std::uint32_t ticks, std::uint16_t num_of_loops);

// One loop: 100 writes laid out one after another, each followed by its
// busy-wait; there is no inner loop and no call between them.
template <class Port, std::size_t... kGroup>
[[gnu::always_inline]] inline void port_loop(Port& port, std::uint16_t delay_count,
                                             std::index_sequence<kGroup...>) {
  ((port.write(0x00), busy_wait(delay_count), port.write(0xFF), busy_wait(delay_count),
    port.write(0x00), busy_wait(delay_count), port.write(0xFF), busy_wait(delay_count),
    static_cast<void>(kGroup)),
   ...);
}

// One burst: `num_of_loops` loops of 100 writes.
template <class Port>
inline void port_burst(Port& port, std::uint16_t delay_count, std::uint16_t num_of_loops) {
  for (unsigned loop = 0; loop < num_of_loops; ++loop) {
    port_loop(port, delay_count, std::make_index_sequence<kWritesPerLoop / 4>{});
  }
}

// Times one burst on `port` and returns the average time of one write, in
// microseconds. The tick counter is read just before and just after it.
template <class Port>
double port_loop_time(Port& port, TickSource& ticks, std::uint16_t delay_count,
                      std::uint16_t num_of_loops) {
  const std::uint32_t t0 = ticks.read_ticks();
  port_burst(port, delay_count, num_of_loops);
  const std::uint32_t t1 = ticks.read_ticks();
  return loop_time_us(t1 - t0, num_of_loops);
}

// The programs' port: the driver is chosen once per burst, not per write.
inline double port_loop_time(PrinterPort& port, TickSource& ticks, std::uint16_t delay_count,
                             std::uint16_t num_of_loops) {
  return port.visit(
      [&](auto& driver) { return port_loop_time(driver, ticks, delay_count, num_of_loops); });
}

// What the programs time bursts with: a port and a tick counter together.
class BurstTimer {
 public:
  virtual ~BurstTimer() = default;
  virtual double port_loop_time(std::uint16_t delay_count, std::uint16_t num_of_loops) = 0;
};

template <class Port>
class PortBurstTimer final : public BurstTimer {
 public:
  PortBurstTimer(Port& port, TickSource& ticks) : port_(port), ticks_(ticks) {}

  double port_loop_time(std::uint16_t delay_count, std::uint16_t num_of_loops) override {
    return camera::port_loop_time(port_, ticks_, delay_count, num_of_loops);
  }

 private:
  Port& port_;
  TickSource& ticks_;
};

}  // namespace camera
