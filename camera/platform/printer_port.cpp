#include "camera/platform/printer_port.h"

#include <cerrno>

namespace camera {

PortOpenResult open_result_from_errno(int error) {
  switch (error) {
    case ENOENT:  // no device node
    case ENODEV:  // a node with no driver behind it
    case ENXIO:   // a node for a port the machine does not have
      return PortOpenResult::kNoDevice;
    case EACCES:
    case EPERM:
      return PortOpenResult::kNoPermission;
    case EBUSY:
      return PortOpenResult::kBusy;
    default:
      return PortOpenResult::kOpenFailed;
  }
}

std::string port_description(PortOpenResult result, const char* device) {
  const std::string path(device);
  // Each text keeps the notice's first line within 79 columns for the
  // device the programs use.
  switch (result) {
    case PortOpenResult::kClaimed:
      return "printer port " + path;
    case PortOpenResult::kNoDevice:
      return "printer port simulated: no device " + path;
    case PortOpenResult::kNoPermission:
      return "printer port simulated: no permission for " + path;
    case PortOpenResult::kBusy:
      return "printer port simulated: " + path + " in use elsewhere";
    case PortOpenResult::kClaimRefused:
      return "printer port simulated: claim refused on " + path;
    case PortOpenResult::kOpenFailed:
      break;
  }
  return "printer port simulated: cannot open " + path;
}

PrinterPort PrinterPort::open(const char* device) {
  PrinterPort port;
  PpdevPort real;
  const PortOpenResult result = PpdevPort::open(device, real);
  if (result == PortOpenResult::kClaimed) {
    port.driver_.emplace<PpdevPort>(std::move(real));
  }
  port.description_ = port_description(result, device);
  return port;
}

}  // namespace camera
