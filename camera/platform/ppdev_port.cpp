// The printer port through Linux's parallel port device. PPCLAIM gives this
// process the port; PPWDATA sets the data register to one byte.
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "camera/platform/printer_port.h"

namespace camera {

bool PpdevPort::open(const char* device, PpdevPort& port) {
  const int fd = ::open(device, O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  if (::ioctl(fd, PPCLAIM) != 0) {
    ::close(fd);
    return false;
  }
  port = PpdevPort();
  port.fd_ = fd;
  return true;
}

PpdevPort& PpdevPort::operator=(PpdevPort&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

PpdevPort::~PpdevPort() {
  release();
}

void PpdevPort::release() {
  if (fd_ >= 0) {
    ::ioctl(fd_, PPRELEASE);
    ::close(fd_);
    fd_ = -1;
  }
}

void PpdevPort::write(std::uint8_t value) {
  // Like an output instruction, a write whose result nobody checks: the
  // burst must not slow down to look at it.
  unsigned char byte = value;
  ::ioctl(fd_, PPWDATA, &byte);
}

}  // namespace camera
