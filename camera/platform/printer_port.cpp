#include "camera/platform/printer_port.h"

namespace camera {

PrinterPort PrinterPort::open(const char* device) {
  PrinterPort port;
  PpdevPort real;
  if (PpdevPort::open(device, real)) {
    port.driver_.emplace<PpdevPort>(std::move(real));
    port.description_ = std::string("printer port ") + device;
  }
  return port;
}

}  // namespace camera
