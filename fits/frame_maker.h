// One frame of a run made ready for the viewer: its file opened at its
// plane, planned, its display range found or kept, its view made or its
// own rows opened where they lie, and the source the pager reads.
// Reads the frame; draws and prints nothing.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/error.h"
#include "fits/command_line.h"
#include "fits/display_range.h"
#include "fits/fits_image.h"
#include "fits/frame_list.h"
#include "fits/frame_source.h"
#include "fits/scale.h"
#include "fits/show_plan.h"
#include "fits/sky.h"
#include "fits/star.h"
#include "fits/view.h"
#include "fits/view_in_making.h"
#include "fits/view_maker.h"
#include "viewer/command_line.h"
#include "viewer/image_file.h"

namespace fits {

// Told the star around the first point the title reads on a frame, each
// time the frame is stepped to or comes in (for a star log).
using StarLogged = std::function<void(const FrameEntry& entry, const std::optional<Star>& star)>;

// What every frame of a run is shown with: the options, and once the first
// frame is made its block or repeat factor and its display range.
struct FrameLook {
  Options options;
  std::optional<ViewShape> factor;
  // The factor was chosen in the window (zoomed): every frame is shown at
  // it as it is, at any width, rather than fitted to Morvik's. So is the
  // block --block gives.
  bool zoomed = false;
  std::optional<Range> range;
  // Kept with the range for histogram equalisation; nothing to find it on
  // the frame.
  std::shared_ptr<const Equalisation> equalisation;
  // The window's star switch, which s turns: the star readout is on while
  // it holds true. Nothing for a run without a window.
  bool* star_on = nullptr;
  // Nothing for a run without a star log.
  StarLogged star_logged;
};

// A frame ready to show, or on its way: made by make_frame, in this order.
struct Frame {
  FrameEntry entry;
  std::size_t index = 0;  // in the run's frame list
  std::unique_ptr<FitsImage> image;
  ShowPlan plan;
  Range range;  // the display range its view's samples stand for
  Scale scale = Scale::kLinear;
  std::shared_ptr<const Equalisation> equalisation;  // for histeq
  std::optional<View> view;
  // The view made on a thread of its own while the window shows it, in
  // place of `view`.
  std::unique_ptr<ViewInMaking> making;
  // A failed read under that making has been said.
  bool making_failure_said = false;
  viewer::OpenedImage opened;  // the frame's own file, read where it lies
  std::unique_ptr<FrameSource> source;
  // Its world coordinates, when its header has usable ones, and the star
  // switch its title reads.
  std::optional<Sky> sky;
  const bool* star_on = nullptr;
};

// The shape of a frame of width x height under the factor kept from the
// first frame: its block (or the smallest that fits, when larger), or its
// repeat while the repeated frame still fits Morvik.
ViewShape kept_shape(const ViewShape& factor, long width, long height);

// The shape of a frame of width x height at the factor chosen in the
// window: that block or repeat as it is.
ViewShape zoomed_shape(const ViewShape& factor, long width, long height);

// Opens the frame's file, at its plane, and plans it under `look` (a cube
// taken, its planes in facts().planes): the image and the plan of a Frame,
// its range the kept one or else the one found on it. Nothing is made yet.
common::Result<std::unique_ptr<Frame>> open_frame(const FrameEntry& entry, const FrameLook& look);

// How a frame's view is made: whole before the source is handed out, or
// in the making, the source showing a first picture at once and the exact
// view over it as it is made. A frame no other thread can read through a
// handle of its own (a file decompressed in memory) has its view made
// whole either way.
enum class SourceMaking { kWhole, kMeanwhile };

// What the pager reads: the view made with the frame's range, or the
// frame's file opened again to be read where it lies (at one sample a
// pixel, at any width); for a repeat, either of those at one sample a
// pixel, each pixel repeated as it is read. A view without a repeat is made
// as `how` says. On failure the frame keeps the source, view and file it
// had.
std::optional<common::Error> make_source(Frame& frame, SourceMaking how = SourceMaking::kWhole);

// Stops the making of the frame's view, if it is being made, and waits for
// it: why the view was not made whole when a read failed under it (not
// when the stop ended it), else nothing.
std::optional<common::Error> finish_making(Frame& frame);

// open_frame, then make_source: the one way a frame of the window is made.
common::Result<std::unique_ptr<Frame>> make_frame(const FrameEntry& entry, std::size_t index,
                                                  const FrameLook& look);

// Morvik's settings for the frame, shown under `label` in the display range
// `range`.
viewer::Settings frame_settings(const Frame& frame, const std::string& label, const Range& range);

// Morvik's checks of the settings but its width's: the window reads only
// the columns it shows, of a frame of any width.
std::optional<common::Error> check_frame_settings(viewer::Settings settings);

}  // namespace fits
