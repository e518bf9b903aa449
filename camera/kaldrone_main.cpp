// kaldrone: the camera set-up program.
#include <cstdio>

#include "camera/kaldrone.h"
#include "camera/platform/printer_port.h"
#include "camera/platform/tick_counter.h"
#include "common/output_status.h"

int main() {
  common::report_closed_pipes_as_errors();
  camera::PrinterPort port = camera::PrinterPort::open();
  camera::MonotonicTicks ticks;
  camera::PortBurstTimer<camera::PrinterPort> timer(port, ticks);
  camera::KaldroneContext context{stdin, stdout, ticks, timer, port.description()};
  const int status = camera::run_kaldrone(context);
  return common::output_status(stdout, "kaldrone", status, stderr);
}
