#include "camera/platform/printer_port.h"

#include <cerrno>

namespace camera {

PortOpenResult open_result_from_errno(int error) {
  switch (error) {
    case ENOENT:  // no device node
    case ENODEV:  // a node with no driver behind it
    case ENXIO:   // a node for a port the machine does not have
      return PortOpenResult::no_device;
    case EACCES:
    case EPERM:
      return PortOpenResult::no_permission;
    case EBUSY:
      return PortOpenResult::busy;
    default:
      return PortOpenResult::open_failed;
  }
}

std::string port_description(PortOpenResult result, const char* device) {
  const std::string path(device);
  // Each text keeps the notice's first line within 79 columns for the
  // device the programs use.
  switch (result) {
    case PortOpenResult::claimed:
      return "printer port " + path;
    case PortOpenResult::no_device:
      return "printer port simulated: no device " + path;
    case PortOpenResult::no_permission:
      return "printer port simulated: no permission for " + path;
    case PortOpenResult::busy:
      return "printer port simulated: " + path + " in use elsewhere";
    case PortOpenResult::claim_refused:
      return "printer port simulated: claim refused on " + path;
    case PortOpenResult::open_failed:
      break;
  }
  return "printer port simulated: cannot open " + path;
}

PrinterPort PrinterPort::open(const char* device) {
  PrinterPort port;
  PpdevPort real;
  const PortOpenResult result = PpdevPort::open(device, real);
  if (result == PortOpenResult::claimed) {
    port.driver_.emplace<PpdevPort>(std::move(real));
  }
  port.description_ = port_description(result, device);
  return port;
}

}  // namespace camera
