#include "camera/platform/tick_counter.h"

#include <time.h>

namespace camera {

std::uint32_t ticks_from_clock(std::uint64_t seconds, std::uint32_t nanoseconds) {
  // 18.2 ticks per second is 182 tenths of a tick. Whole seconds give whole
  // tenths; the nanoseconds add floor(ns * 182 / 10^9) more (below 182), and
  // dividing the sum by ten rounds down exactly as floor(t * 18.2) would.
  const std::uint64_t tenths =
      seconds * 182u + static_cast<std::uint64_t>(nanoseconds) * 182u / 1000000000u;
  return static_cast<std::uint32_t>(tenths / 10u);
}

std::uint32_t MonotonicTicks::read_ticks() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return ticks_from_clock(static_cast<std::uint64_t>(now.tv_sec),
                          static_cast<std::uint32_t>(now.tv_nsec));
}

}  // namespace camera
