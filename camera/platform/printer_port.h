// The data register of the first printer port (LPT1). Each write puts one
// byte on the eight data lines of the connector, where the camera sees it.
//
// Two drivers: the real port through Linux's ppdev device (claimed once,
// each write one PPWDATA), and a simulated data register for machines
// without a printer port. The timing code is written against any type with
// `void write(std::uint8_t)`, so each burst reaches its port without an
// indirect call per write.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace camera {

inline constexpr const char* kPrinterPortDevice = "/dev/parport0";

// The register a simulated port writes to. Like the real port it is one
// register for the whole machine, so it lives for the whole run; being a
// volatile object of static storage, no store to it can be optimised away.
inline volatile std::uint8_t simulated_data_register = 0;

// A data register held in memory. A write is a single volatile store, the
// same cost as an output instruction that nothing reads back.
class SimulatedPort {
 public:
  // NOLINTBEGIN(readability-convert-member-functions-to-static): as the real port's
  void write(std::uint8_t value) { simulated_data_register = value; }
  std::uint8_t data_register() const { return simulated_data_register; }
  // NOLINTEND(readability-convert-member-functions-to-static)
};

// How an attempt to take the real port ended.
enum class PortOpenResult {
  kClaimed,
  kNoDevice,      // no such device node, or no port behind it
  kNoPermission,  // the device may not be opened by this user
  kBusy,          // another program has the device
  kClaimRefused,  // the device opened, but the port could not be claimed
  kOpenFailed,    // any other reason the device did not open
};

// What a failed open(2) of the device means, from its errno.
PortOpenResult open_result_from_errno(int error);

// The port text of the notice's first line: "printer port <device>" for a
// claimed port, else "printer port simulated: " and why, with the device.
std::string port_description(PortOpenResult result, const char* device);

// The real port through ppdev. Owns the claimed device; releases and
// closes it when destroyed, or when the program is ended by SIGINT, SIGTERM
// or SIGHUP, so the port is never left claimed. Signals are covered for one
// claim at a time, as a process has one first printer port to claim.
class PpdevPort {
 public:
  // Opens `device` and claims the port; `port` takes it only when the
  // result is `claimed`.
  static PortOpenResult open(const char* device, PpdevPort& port);

  PpdevPort() = default;
  PpdevPort(PpdevPort&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)),
        released_on_signal_(std::exchange(other.released_on_signal_, false)) {}
  PpdevPort& operator=(PpdevPort&& other) noexcept;
  PpdevPort(const PpdevPort&) = delete;
  PpdevPort& operator=(const PpdevPort&) = delete;
  ~PpdevPort();

  void write(std::uint8_t value);

 private:
  void release();

  int fd_ = -1;
  bool released_on_signal_ = false;  // the signal handler holds this claim too
};

// The port the programs drive: the ppdev device when it exists and can be
// claimed, otherwise the simulated register.
class PrinterPort {
 public:
  // Tries `device`; falls back to the simulated register.
  static PrinterPort open(const char* device = kPrinterPortDevice);

  bool is_simulated() const { return std::holds_alternative<SimulatedPort>(driver_); }

  // Says which port is in use and, for the simulated one, why: e.g.
  // "printer port /dev/parport0" or
  // "printer port simulated: no device /dev/parport0".
  const std::string& description() const { return description_; }

  // Calls `f` with the concrete driver, so that what `f` does per write is
  // compiled for that driver alone.
  template <class F>
  decltype(auto) visit(F&& f) {
    return std::visit(std::forward<F>(f), driver_);
  }

 private:
  std::variant<SimulatedPort, PpdevPort> driver_;
  std::string description_ = "printer port simulated";
};

}  // namespace camera
