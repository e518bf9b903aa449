#include "camera/kaldrone.h"

#include <cstdlib>
#include <string>

#include "camera/calibration.h"
#include "camera/config_report.h"
#include "camera/notice.h"
#include "camera/platform/config_file.h"
#include "common/line_input.h"
#include "common/output_status.h"
#include "common/typed_number.h"

namespace camera {

namespace {

constexpr int kFailure = 255;

// Writes the record to `name` and reads it back into `record`. Runs in the
// same folder take turns from before the write to after the read-back, and
// the read-back must find this run's record, so a run never shows another
// run's values as its own. An error's why is the lines to print on `out`.
std::optional<common::Error> write_and_read_back(ccd_config& record, const char* name,
                                                 std::FILE* out, std::FILE* err) {
  const ConfigFolderLock lock(name, [err] {
    std::fputs("kaldrone: waiting for another kaldrone to finish in this folder\n", err);
    std::fflush(err);
  });
  const ccd_config written = record;
  if (ccd_config_write(record, name)) {
    return common::Error{"Error: writing config file\n"};
  }
  std::fputs("Verifing config file 'CCD_INFO.CFG'\n\n", out);
  return read_back_config(record, name, &written);
}

// Ends a run that failed: prints why on `out`.
int failed(const common::Error& error, std::FILE* out) {
  std::fputs(error.why.c_str(), out);
  return kFailure;
}

}  // namespace

common::Result<double> ask_value(const char* prompt, double lo, double hi, std::FILE* in,
                                 std::FILE* out) {
  std::string line;
  for (;;) {
    std::fprintf(out, "%s (%4.2f < x < %4.2f) -> ", prompt, lo, hi);
    std::fflush(out);
    if (!common::read_line(in, line)) {
      return common::Error{kEndOfInput};
    }
    // NAN fails both comparisons, so it is asked for again like INF.
    const double value = common::parse_real(line.c_str());
    if (lo <= value && value <= hi) {
      return value;
    }
  }
}

int run_kaldrone(KaldroneContext& context) {
  std::FILE* in = context.in;
  std::FILE* out = context.out;
  ccd_config record;
  record.Tag = 1;

  print_notice(kKaldroneNotice, context.port_text, out);
  if (const std::optional<common::Error> ended = pause_for_return(in, out)) {
    return failed(*ended, out);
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
    const common::Result<double> value = ask_value("  Enter value", q.lo, q.hi, in, out);
    if (!value) {
      return failed(value.error(), out);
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
      return failed(common::Error{kEndOfInput}, out);
    }
    port = common::parse_port_address(line.c_str());
  }
  record.PortAddress = *port;

  std::fputs("\nEnter amplifier settling time in microseconds.\n", out);
  std::fputs("  Example: 5.0\n", out);
  const common::Result<double> settle_us = ask_value("  Enter value", 0, 20, in, out);
  if (!settle_us) {
    return failed(settle_us.error(), out);
  }
  std::fputs("\nEnter ADC conversion time in microseconds.\n", out);
  std::fputs("  Example: 10.0\n", out);
  const common::Result<double> convert_us = ask_value("  Enter value", 0, 100, in, out);
  if (!convert_us) {
    return failed(convert_us.error(), out);
  }

  std::fputs("\n****** Calculating timing parameters *******\n\n", out);
  std::fputs("*** Important!! Not not move the mouse\n", out);
  std::fputs("*** or press any keys since this causes\n", out);
  std::fputs("*** interrupts, affecting timing results\n\n", out);
  const Calibration cal = calibrate(context.ticks, context.timer, out);
  std::optional<std::uint16_t> settle;
  std::optional<std::uint16_t> convert;
  if (calibration_meaningful(cal)) {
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
  std::fputs("Writing out CCD config file 'CCD_INFO.CFG'\n\n", out);
  // Nothing waits on the output while the folder is locked. A run whose
  // report cannot be written stops here, before the old file is replaced,
  // and says why where the report cannot go.
  if (const std::optional<common::Error> lost = common::lost_output(out)) {
    std::fprintf(context.err, "kaldrone: %s\n", lost->why.c_str());
    return kFailure;
  }
  if (const std::optional<common::Error> error =
          write_and_read_back(record, context.config_name, out, context.err)) {
    return failed(*error, out);
  }
  print_settings(record, out);
  std::fputs("Program 'kaldrone' complete sucessfully\n", out);
  return 0;
}

}  // namespace camera
