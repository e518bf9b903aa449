#include "camera/port_timing.h"

namespace camera {

double loop_time_us(std::uint32_t ticks, std::uint16_t num_of_loops) {
  if (num_of_loops == 0) {
    return 0.0;
  }
  // Seconds (ticks / 18.2) over 100 * num_of_loops writes, in microseconds:
  // 10000.0 is 1 000 000 us over 100 writes.
  const long double divisor = static_cast<long double>(num_of_loops) * kTicksPerSecond;
  const long double us = static_cast<long double>(ticks) / divisor * 10000.0f;
  return static_cast<double>(us);
}

}  // namespace camera
