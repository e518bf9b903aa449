// The grey palette through the DAC, the ramp, and the row decode.
#include "viewer/grey_map.h"

#include <cstdlib>
#include <utility>

#include "viewer/platform/instruction_set.h"

namespace viewer {

void palette_setup(display::Display& screen) {
  for (int n = 0; n < 16; ++n) {
    screen.outportb(display::kDacWriteIndexPort, kPaletteRegisters[n]);
    const auto level = static_cast<std::uint8_t>(4 * n);
    screen.outportb(display::kDacDataPort, level);  // red
    screen.outportb(display::kDacDataPort, level);  // green
    screen.outportb(display::kDacDataPort, level);  // blue
  }
}

Ramp ramp_setup(int min, int exp, int highest_colour) {
  Ramp r;
  r.origin = min;
  r.highest_colour = highest_colour;
  r.reversed = exp <= 0;
  r.magnitude = std::abs(exp);
  r.shift = r.magnitude - 4;
  if (!ramp_usable(r)) {
    return r;
  }
  if (!r.reversed) {
    r.Min = min;
    r.Max = r.upper();
    r.MinColor = 0;
    r.MaxColor = highest_colour;
  } else {
    r.Min = r.upper();
    r.Max = min;
    r.MinColor = highest_colour;
    r.MaxColor = 0;
  }
  return r;
}

int map_sample(const Ramp& r, int sample) {
  if (!r.reversed) {
    if (sample < r.Min) {
      return r.MinColor;
    }
    if (sample >= r.Max) {
      return r.MaxColor;
    }
    return (sample - r.origin) >> r.shift;
  }
  if (sample < r.Max) {
    return r.MinColor;
  }
  if (sample >= r.Min) {
    return r.MaxColor;
  }
  return r.highest_colour - ((sample - r.origin) >> r.shift);
}

namespace {

// Over the 16 colours the ramp is a clamp: (sample - min) >> shift is below
// 0 under Min, 0..15 inside the ramp and above 15 from Max on; the reversed
// ramp is 15 minus the same step. With sample and min both moved up by 32768
// the difference is a saturating 16-bit subtraction (0 under min), and with
// the shift a constant the whole loop stays in 16-bit lanes, 8 samples to a
// register on every x86-64. (This file is built with a vectoriser cost model
// that takes loops of unknown length; see viewer/CMakeLists.txt.)
// On x86-64 the loop is built twice, for the baseline's 8 lanes and for
// AVX2's 16, and the processor's own is chosen when the program loads
// (MORVIK_VECTOR_CLONES, which the redraw benchmark's floor uses too).
template <ByteOrder kOrder, bool kReversed, int kShift>
MORVIK_VECTOR_CLONES void decode_colours(const std::uint8_t* bytes, int count,
                                         std::uint16_t biased_min, std::uint8_t* colours) {
  for (int i = 0; i < count; ++i) {
    const std::uint16_t biased = sample_bits<kOrder>(bytes, i) ^ 0x8000u;
    const auto d = static_cast<std::uint16_t>(biased >= biased_min ? biased - biased_min : 0);
    auto step = static_cast<std::uint16_t>(d >> kShift);
    step = step < 15 ? step : 15;
    colours[i] = static_cast<std::uint8_t>(kReversed ? 15 - step : step);
  }
}

using Decoder = void (*)(const std::uint8_t*, int, std::uint16_t, std::uint8_t*);
constexpr int kShifts = kMaxExpMagnitude - 4 + 1;  // shifts 0..12

template <ByteOrder kOrder, bool kReversed, std::size_t... kShift>
constexpr std::array<Decoder, kShifts> decoders(std::index_sequence<kShift...>) {
  return {&decode_colours<kOrder, kReversed, static_cast<int>(kShift)>...};
}

template <ByteOrder kOrder>
void decode_in_order(const Ramp& ramp, const std::uint8_t* bytes, int count,
                     std::uint8_t* colours) {
  static constexpr std::array<Decoder, kShifts> kForward =
      decoders<kOrder, false>(std::make_index_sequence<kShifts>{});
  static constexpr std::array<Decoder, kShifts> kReversedRamp =
      decoders<kOrder, true>(std::make_index_sequence<kShifts>{});
  if (ramp.origin < -32768 || ramp.origin > 32767 || ramp.shift < 0 || ramp.shift >= kShifts) {
    // Not a 16-bit min (the command line cannot give one) or not a usable
    // ramp: the ramp's own mapping, sample by sample.
    for (int i = 0; i < count; ++i) {
      colours[i] = static_cast<std::uint8_t>(
          map_sample(ramp, static_cast<std::int16_t>(sample_bits<kOrder>(bytes, i))));
    }
    return;
  }
  const auto biased_min = static_cast<std::uint16_t>(ramp.origin + 32768);
  const auto& table = ramp.reversed ? kReversedRamp : kForward;
  table[static_cast<std::size_t>(ramp.shift)](bytes, count, biased_min, colours);
}

}  // namespace

void decode_row(const Ramp& ramp, ByteOrder mode, const std::uint8_t* bytes, int count,
                std::uint8_t* colours) {
  if (mode == ByteOrder::kMotorola) {
    decode_in_order<ByteOrder::kMotorola>(ramp, bytes, count, colours);
  } else {
    decode_in_order<ByteOrder::kIntel>(ramp, bytes, count, colours);
  }
}

}  // namespace viewer
