// What morvik-fits does with a frame: the shape of what is shown, whether
// Morvik reads the frame where it lies or a view is made of it, and why a
// frame is refused before any of its pixels are read.
// Pure: the options and the frame's facts in, a plan or a refusal out.
#pragma once

#include <optional>
#include <string>

#include "common/error.h"
#include "fits/command_line.h"
#include "fits/fits_image.h"
#include "fits/view.h"

namespace fits {

struct ShowPlan {
  ViewShape shape;
  // A view is made (in memory, and in the view file when one is named);
  // otherwise Morvik reads the frame's own pixels where they lie.
  bool view = false;
  // The frame is 16-bit: its stored values are shown as they are, and the
  // display range is theirs. Any other is shown through its physical
  // values mapped onto the ramp.
  bool stored = false;
  // The view's samples are the values mapped onto 0 .. 4095 through the
  // scale (every frame but a 16-bit one shown linearly in a range Morvik's
  // ramp holds); otherwise they are the stored values themselves.
  bool mapped = true;
};

// Whether Morvik's ramp, a minimum and a power-of-two width, shows a 16-bit
// frame of `facts` linearly in the limits: zscale and the extremes it
// approaches as they are found; values given only when they are a whole
// stored minimum and a width of 2^4 to 2^16 stored units; a percentage never.
bool ramp_holds(const Limits& limits, const ImageFacts& facts);

// Whether the frame's view maps its values through the scale (ShowPlan::mapped).
bool maps_values(const Options& options, const ImageFacts& facts);

// Why Morvik cannot read the image where it lies; nothing when it can.
std::optional<std::string> not_showable(const ImageFacts& facts);
// The same for a reader of any width (the window, which reads only the
// columns it shows): every reason but the width.
std::optional<std::string> not_in_place(const ImageFacts& facts);

// The plan for `facts` under `options`, or why the frame is refused: a
// block too small for Morvik to read what --print or --view gives, or a
// view that --print would need and has no file to go to. A window takes
// any block.
common::Result<ShowPlan> plan_show(const Options& options, const ImageFacts& facts);

}  // namespace fits
