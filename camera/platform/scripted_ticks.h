// Test stand-in for the tick counter: returns the readings a test lays out,
// one per read, and counts the reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "camera/platform/tick_counter.h"

namespace camera {

class ScriptedTicks final : public TickSource {
 public:
  explicit ScriptedTicks(std::vector<std::uint32_t> readings) : readings_(std::move(readings)) {}

  // Once the script is used up, the last reading repeats.
  std::uint32_t read_ticks() override {
    const std::size_t i = reads_ < readings_.size() ? reads_ : readings_.size() - 1;
    ++reads_;
    return readings_.empty() ? 0u : readings_[i];
  }

  std::size_t reads() const { return reads_; }

 private:
  std::vector<std::uint32_t> readings_;
  std::size_t reads_ = 0;
};

}  // namespace camera
