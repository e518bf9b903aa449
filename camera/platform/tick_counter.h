// The PC's time-of-day tick counter: 18.2 counts per second. The programs
// only ever use the difference of two readings, taken as an unsigned 32-bit
// count, so where the count starts does not matter.
#pragma once

#include <cstdint>

namespace camera {

// Ticks per second of the counter, the double the timing arithmetic divides by.
inline constexpr double kTicksPerSecond = 18.2;

// Where tick readings come from: the monotonic clock for the programs, a
// scripted source for tests.
class TickSource {
 public:
  virtual ~TickSource() = default;
  virtual std::uint32_t read_ticks() = 0;
};

// Ticks elapsed after `seconds` + `nanoseconds` of a clock, rounded down and
// kept to their low 32 bits: floor(t * 182 / 10).
std::uint32_t ticks_from_clock(std::uint64_t seconds, std::uint32_t nanoseconds);

// The counter derived from CLOCK_MONOTONIC. Unlike the BIOS counter it does
// not restart at midnight, so a burst that crosses midnight still times right.
class MonotonicTicks final : public TickSource {
 public:
  std::uint32_t read_ticks() override;
};

}  // namespace camera
