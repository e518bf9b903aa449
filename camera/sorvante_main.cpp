// sorvante: the printer port timing test.
#include <cstdio>

#include "camera/platform/printer_port.h"
#include "camera/platform/tick_counter.h"
#include "camera/sorvante.h"
#include "common/output_status.h"
#include "common/standard_streams.h"

int main(int argc, char** argv) {
  common::hold_closed_standard_descriptors();
  common::report_closed_pipes_as_errors();
  camera::PrinterPort port = camera::PrinterPort::open();
  camera::MonotonicTicks ticks;
  camera::PortBurstTimer<camera::PrinterPort> timer(port, ticks);
  camera::SorvanteContext context{{}, stdin, stdout, ticks, timer, port.description()};
  for (int i = 1; i < argc; ++i) {
    context.args.push_back(argv[i]);
  }
  const int status = camera::run_sorvante(context);
  return common::output_status(stdout, "sorvante", status, stderr);
}
