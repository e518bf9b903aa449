// kaldrone: the camera set-up program.
#include <cstdio>

#include "camera/kaldrone.h"
#include "camera/platform/printer_port.h"
#include "camera/platform/tick_counter.h"
#include "common/output_status.h"
#include "common/standard_streams.h"

int main() {
  common::hold_closed_standard_descriptors();
  common::report_closed_pipes_as_errors();
  camera::PrinterPort port = camera::PrinterPort::open();
  camera::MonotonicTicks ticks;
  camera::PortBurstTimer<camera::PrinterPort> timer(port, ticks);
  // The timer and the calibration are given the same tick source. The context holds references to
  // ticks and timer, so both must be declared before it and outlive the run.
  camera::KaldroneContext context{stdin, stdout, ticks, timer, port.description()};
  const int status = camera::run_kaldrone(context);
  return common::output_status(stdout, "kaldrone", status, stderr);
}
