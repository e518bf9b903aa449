// The decisions of a run of morvik-fits, made from the header alone.
#include "fits/show_plan.h"

#include <cmath>

namespace fits {

namespace {

// The shape asked for: --fit's, the block given, or the smallest block
// that fits.
ViewShape chosen_shape(const Options& options, const ImageFacts& facts) {
  if (options.fit) {
    return fit_shape(facts.width, facts.height);
  }
  const int block = options.block != 0 ? options.block : smallest_block(facts.width, facts.height);
  return ViewShape{facts.width, facts.height, block, 1};
}

// Why a view is needed, in the words the refusal of --print uses.
std::string view_reason(const std::optional<std::string>& unshowable, const ViewShape& shape,
                        const Options& options, bool mapped) {
  if (unshowable) {
    return *unshowable;
  }
  if (mapped && options.scale != Scale::kLinear) {
    return std::string("the ") + scale_name(options.scale) + " scale";
  }
  if (mapped) {
    return "limits beyond Morvik's ramp";
  }
  if (shape.block > 1) {
    return "blocks of " + std::to_string(shape.block);
  }
  return std::to_string(shape.repeat) + " times";
}

// Why the image cannot be read where it lies, by a reader of at most
// Morvik's width when `width_checked`.
std::optional<std::string> unreadable(const ImageFacts& facts, bool width_checked) {
  if (!facts.plain_file) {
    return "the pixels are not in the file as they stand (compressed as a whole)";
  }
  if (facts.tile_compressed) {
    return "a compressed image HDU";
  }
  if (facts.bitpix != 16) {
    return "BITPIX " + std::to_string(facts.bitpix) + ", not 16";
  }
  if (width_checked && facts.width > kMorvikMaxWidth) {
    return "NAXIS1 " + std::to_string(facts.width) + " above " + std::to_string(kMorvikMaxWidth);
  }
  if (facts.height > kMorvikMaxHeight) {
    return "NAXIS2 " + std::to_string(facts.height) + " above " + std::to_string(kMorvikMaxHeight);
  }
  if (facts.data_offset_bytes > kMorvikMaxHeader_bytes) {
    return "data offset " + std::to_string(facts.data_offset_bytes) + " above " +
           std::to_string(kMorvikMaxHeader_bytes);
  }
  // Blank pixels are shown as the darkest level, which only -32768 is in
  // every ramp.
  if (facts.has_blank && facts.blank != kNoPixel) {
    return "BLANK " + std::to_string(facts.blank) + ", not " + std::to_string(kNoPixel);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> not_showable(const ImageFacts& facts) {
  return unreadable(facts, true);
}

std::optional<std::string> not_in_place(const ImageFacts& facts) {
  return unreadable(facts, false);
}

common::Result<ShowPlan> plan_show(const Options& options, const ImageFacts& facts) {
  // The window reads only the columns it shows, at any block; what --print
  // and --view give is for Morvik to read.
  const int smallest = smallest_block(facts.width, facts.height);
  const bool for_morvik = options.print_only || !options.view_path.empty();
  if (for_morvik && options.block != 0 && options.block < smallest) {
    return common::Error{"block " + std::to_string(options.block) +
                         " too small: Morvik reads at most " + std::to_string(kMorvikMaxWidth) +
                         " x " + std::to_string(kMorvikMaxHeight) + " samples, and " +
                         std::to_string(facts.width) + " x " + std::to_string(facts.height) +
                         " needs blocks of at least " + std::to_string(smallest) +
                         " (the window shows it at any block)"};
  }
  ShowPlan plan;
  plan.shape = chosen_shape(options, facts);
  const std::optional<std::string> unshowable = not_showable(facts);
  plan.stored = facts.bitpix == 16;
  plan.mapped = maps_values(options, facts);
  plan.view = unshowable.has_value() || !plan.shape.pixel_for_pixel() || plan.mapped;
  if (plan.view && options.print_only && options.view_path.empty()) {
    return common::Error{"Morvik needs a view of it (" +
                         view_reason(unshowable, plan.shape, options, plan.mapped) +
                         "): --print needs --view VIEWFILE to write it to"};
  }
  return plan;
}

bool ramp_holds(const Limits& limits, const ImageFacts& facts) {
  switch (limits.kind) {
    case Limits::Kind::kZscale:
    case Limits::Kind::kMinMax:
      return true;
    case Limits::Kind::kPercent:
      return false;
    case Limits::Kind::kValues:
      break;
  }
  if (!(facts.bscale > 0.0)) {
    return false;
  }
  const double low = (limits.low - facts.bzero) / facts.bscale;
  const double width = (limits.high - limits.low) / facts.bscale;
  if (low != std::floor(low) || low < -32768.0 || low > 32767.0) {
    return false;
  }
  for (int exp = 4; exp <= 16; ++exp) {
    if (width == std::ldexp(1.0, exp)) {
      return true;
    }
  }
  return false;
}

bool maps_values(const Options& options, const ImageFacts& facts) {
  return facts.bitpix != 16 || options.scale != Scale::kLinear ||
         !ramp_holds(options.limits, facts);
}

}  // namespace fits
