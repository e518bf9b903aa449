#include "camera/sorvante.h"

#include <cstdint>

#include "camera/notice.h"
#include "common/decimal.h"

namespace camera {

namespace {

constexpr unsigned kMaxDelayCount = 1000;
constexpr unsigned kMaxLoops = 60000;

}  // namespace

int run_sorvante(SorvanteContext& context) {
  std::FILE* out = context.out;
  std::fputs("\n", out);
  print_notice(kSorvanteNotice, context.port_text, out);
  // Nothing more is read, so an input that has already ended does no harm.
  pause_for_return(context.in, out);

  bool failed = false;
  if (context.args.size() != 2) {
    std::fputs("Error: Wrong number of args\n", out);
    failed = true;
  }
  std::uint16_t delay_count = 0;
  std::uint16_t num_of_loops = 0;
  // Missing arguments are not range-checked: the count message says it all.
  if (context.args.size() >= 2) {
    delay_count = common::low16_unsigned(common::decimal_int32(context.args[0]));
    num_of_loops = common::low16_unsigned(common::decimal_int32(context.args[1]));
    if (delay_count > kMaxDelayCount) {
      std::fprintf(out, "Error: 'delay_count' must in range 0 to %u\n", kMaxDelayCount);
      failed = true;
    }
    if (num_of_loops == 0 || num_of_loops > kMaxLoops) {
      std::fprintf(out, "Error: 'num_of_loops' must in range 1 to %u\n", kMaxLoops);
      failed = true;
    }
  }
  if (failed) {
    std::fputs("Usage: pelgrane <delay_count> <num_of_loops>\n", out);
    return 255;
  }

  std::fflush(out);
  const std::uint32_t t0 = context.ticks.read_ticks();
  const double us_per_write = context.timer.port_loop_time(delay_count, num_of_loops);
  const std::uint32_t t1 = context.ticks.read_ticks();
  const long double elapsed_s = static_cast<long double>(t1 - t0) / kTicksPerSecond;
  std::fprintf(out, "Time per loop with index %d = %f us\n", static_cast<int>(delay_count),
               us_per_write);
  std::fprintf(out, "Total time elapsed = %f\n", static_cast<double>(elapsed_s));
  return 0;
}

}  // namespace camera
