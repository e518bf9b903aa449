#include "camera/kaldrone.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "camera/config_report.h"
#include "camera/notice.h"
#include "common/decimal.h"
#include "common/line_input.h"

namespace camera {

namespace {

constexpr int kFailure = 255;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool starts_with_word(const char* p, const char* word) {
  for (; *word != '\0'; ++p, ++word) {
    if (lower(*p) != *word) {
      return false;
    }
  }
  return true;
}

int hex_digit(char c) {
  if (is_digit(c)) {
    return c - '0';
  }
  const char l = lower(c);
  if (l >= 'a' && l <= 'f') {
    return l - 'a' + 10;
  }
  return -1;
}

void end_of_input(std::FILE* out) {
  std::fputs("Error: end of input\n", out);
}

// Writes the record to `name` and reads it back into `record`. Runs in the
// same folder take turns from before the write to after the read-back, and
// the read-back must find this run's record, so a run never shows another
// run's values as its own.
int write_and_read_back(ccd_config& record, const char* name, std::FILE* out) {
  std::fputs("Writing out CCD config file 'CCD_INFO.CFG'\n\n", out);
  // Nothing waits on the output while the folder is locked.
  std::fflush(out);
  const ConfigFolderLock lock(name);
  const ccd_config written = record;
  if (ccd_config_write(record, name) != 0) {
    std::fputs("Error: writing config file\n", out);
    return -1;
  }
  std::fputs("Verifing config file 'CCD_INFO.CFG'\n\n", out);
  return read_back_config(record, name, &written, out);
}

}  // namespace

double parse_real(const char* text) {
  bool negative = false;
  const char* p = common::skip_blanks_and_sign(text, negative);
  if (starts_with_word(p, "inf") || starts_with_word(p, "nan")) {
    const double magnitude = lower(*p) == 'i' ? HUGE_VAL : std::nan("");
    return negative ? -magnitude : magnitude;
  }
  // Take the longest prefix of the form digits [. digits] [e [sign] digits]
  // with at least one digit before the exponent; hexadecimal forms are not
  // numbers here, so "0x378" reads as 0.
  std::string number(negative ? "-" : "");
  bool mantissa_digits = false;
  while (is_digit(*p)) {
    number.push_back(*p++);
    mantissa_digits = true;
  }
  if (*p == '.') {
    number.push_back(*p++);
    while (is_digit(*p)) {
      number.push_back(*p++);
      mantissa_digits = true;
    }
  }
  if (!mantissa_digits) {
    return 0.0;
  }
  if (lower(*p) == 'e') {
    const char* q = p + 1;
    if (*q == '+' || *q == '-') {
      ++q;
    }
    if (is_digit(*q)) {
      while (p != q) {
        number.push_back(*p++);
      }
      while (is_digit(*p)) {
        number.push_back(*p++);
      }
    }
  }
  // The C library rounds the decimal text to the nearest double.
  return std::strtod(number.c_str(), nullptr);
}

std::optional<std::int32_t> parse_port_address(const char* text) {
  bool negative = false;
  const char* p = common::skip_blanks_and_sign(text, negative);
  bool any = false;
  if (*p == '0') {
    // A leading 0 is a value by itself, whether or not "x" and digits follow.
    any = true;
    ++p;
    if (lower(*p) == 'x' && hex_digit(p[1]) >= 0) {
      ++p;
    }
  }
  std::uint32_t value = 0;
  for (; hex_digit(*p) >= 0; ++p) {
    value = value * 16u + static_cast<std::uint32_t>(hex_digit(*p));
    any = true;
  }
  if (!any) {
    return std::nullopt;
  }
  if (negative) {
    value = 0u - value;
  }
  return static_cast<std::int32_t>(value);
}

std::optional<double> ask_value(const char* prompt, double lo, double hi, std::FILE* in,
                                std::FILE* out) {
  std::string line;
  for (;;) {
    std::fprintf(out, "%s (%4.2f < x < %4.2f) -> ", prompt, lo, hi);
    std::fflush(out);
    if (!common::read_line(in, line)) {
      return std::nullopt;
    }
    // NAN fails both comparisons, so it is asked for again like INF.
    const double value = parse_real(line.c_str());
    if (lo <= value && value <= hi) {
      return value;
    }
  }
}

std::uint16_t loops_for_5_seconds(std::uint32_t ticks) {
  const long double seconds = static_cast<long double>(ticks) / kTicksPerSecond;
  // No tick at all gives an infinite count, which the limit below catches.
  double loops = static_cast<double>(5.0L / seconds * 1000.0L);
  if (loops > 65535.0) {
    loops = 65535.0;
  }
  return static_cast<std::uint16_t>(loops);
}

double per_count_of(double r0, double r50) {
  // Formed in extended precision and stored, as a double, before dividing.
  const double difference = static_cast<double>(static_cast<long double>(r50) - r0);
  return static_cast<double>(static_cast<long double>(difference) / 50.0L);
}

std::optional<std::uint16_t> delay_count_for(double time_us, double r0, double per_count) {
  const long double quotient =
      (static_cast<long double>(time_us) - r0) / static_cast<long double>(per_count);
  if (!std::isfinite(quotient)) {
    return std::nullopt;
  }
  const long double count = std::trunc(quotient) + 1.0L;
  if (count < 0.0L) {
    return 0;
  }
  if (count > 65535.0L) {
    return 65535;
  }
  return static_cast<std::uint16_t>(count);
}

Calibration calibrate(TickSource& ticks, BurstTimer& timer, std::FILE* out) {
  Calibration result;
  std::fputs("Determining system speed pass 1...\n\n", out);
  std::fflush(out);
  std::uint32_t t0 = ticks.read_ticks();
  timer.port_loop_time(0, 1000);
  std::uint32_t t1 = ticks.read_ticks();
  const std::uint16_t loops1 = loops_for_5_seconds(t1 - t0);

  std::fputs("Determining loop time...\n\n", out);
  std::fflush(out);
  result.r0 = timer.port_loop_time(0, loops1);

  std::fputs("Determining system speed pass 2...\n\n", out);
  std::fflush(out);
  t0 = ticks.read_ticks();
  timer.port_loop_time(50, 1000);
  t1 = ticks.read_ticks();
  std::fputs("Determining count time...\n\n", out);
  std::fflush(out);
  const std::uint16_t loops2 = loops_for_5_seconds(t1 - t0);

  result.r50 = timer.port_loop_time(50, loops2);
  result.per_count = per_count_of(result.r0, result.r50);
  return result;
}

int run_kaldrone(KaldroneContext& context) {
  std::FILE* in = context.in;
  std::FILE* out = context.out;
  ccd_config record;
  record.Tag = 1;

  print_notice(kKaldroneNotice, context.port_text, out);
  if (pause_for_return(in, out) != 0) {
    end_of_input(out);
    return kFailure;
  }

  // The site: each value is kept scaled by 1 000 000, as typed.
  struct SiteQuestion {
    const char* explanation;
    const char* example;
    double lo;
    double hi;
    std::int32_t ccd_config::*field;
  };
  const SiteQuestion site[] = {
      {"\nEnter latitude in DD.MMSSss\n", "  Example: 45.5959\n", -90, 90, &ccd_config::Latitude},
      {"\nEnter East Longitude in DD.MMSSss\n", "  Example: -120.5959\n", -180, 180,
       &ccd_config::Longitude},
      {"\nEnter timezone difference to UT in hours\n", "  Example: PST=-8.0, PDT=-7.0, EDT=-4.0\n",
       -12, 12, &ccd_config::TimeZone},
  };
  for (const SiteQuestion& q : site) {
    std::fputs(q.explanation, out);
    std::fputs(q.example, out);
    const std::optional<double> value = ask_value("  Enter value", q.lo, q.hi, in, out);
    if (!value) {
      end_of_input(out);
      return kFailure;
    }
    record.*q.field = scaled_by_million(*value);
  }

  std::fputs("\nEnter printer port hex address\n", out);
  std::fputs("  Example (for LPT1): 0x378\n", out);
  std::optional<std::int32_t> port;
  std::string line;
  while (!port) {
    std::fputs("  Enter print port address -> ", out);
    std::fflush(out);
    if (!common::read_line(in, line)) {
      end_of_input(out);
      return kFailure;
    }
    port = parse_port_address(line.c_str());
  }
  record.PortAddress = *port;

  std::fputs("\nEnter amplifier settling time in microseconds.\n", out);
  std::fputs("  Example: 5.0\n", out);
  const std::optional<double> settle_us = ask_value("  Enter value", 0, 20, in, out);
  if (!settle_us) {
    end_of_input(out);
    return kFailure;
  }
  std::fputs("\nEnter ADC conversion time in microseconds.\n", out);
  std::fputs("  Example: 10.0\n", out);
  const std::optional<double> convert_us = ask_value("  Enter value", 0, 100, in, out);
  if (!convert_us) {
    end_of_input(out);
    return kFailure;
  }

  std::fputs("\n****** Calculating timing parameters *******\n\n", out);
  std::fputs("*** Important!! Not not move the mouse\n", out);
  std::fputs("*** or press any keys since this causes\n", out);
  std::fputs("*** interrupts, affecting timing results\n\n", out);
  const Calibration cal = calibrate(context.ticks, context.timer, out);
  // A pass too short for the tick counter to see leaves nothing to divide by.
  const bool measured = cal.per_count > 0.0 && std::isfinite(cal.per_count);
  std::optional<std::uint16_t> settle;
  std::optional<std::uint16_t> convert;
  if (measured) {
    settle = delay_count_for(*settle_us, cal.r0, cal.per_count);
    convert = delay_count_for(*convert_us, cal.r0, cal.per_count);
  }
  if (!settle || !convert) {
    std::fprintf(out, "Error: timing calibration failed (r0 = %f us, r50 = %f us)\n", cal.r0,
                 cal.r50);
    return kFailure;
  }
  record.SettleDelay = *settle;
  record.ConvertDelay = *convert;

  record.Checksum = ccd_config_checksum(record);
  if (write_and_read_back(record, context.config_name, out) != 0) {
    return kFailure;
  }
  print_settings(record, out);
  std::fputs("Program 'kaldrone' complete sucessfully\n", out);
  return 0;
}

}  // namespace camera
