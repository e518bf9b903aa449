// Test stand-in for the printer port: keeps every byte written, in order.
#pragma once

#include <cstdint>
#include <vector>

namespace camera {

class RecordingPort {
 public:
  void write(std::uint8_t value) { written_.push_back(value); }
  const std::vector<std::uint8_t>& written() const { return written_; }
  void clear() { written_.clear(); }

 private:
  std::vector<std::uint8_t> written_;
};

}  // namespace camera
