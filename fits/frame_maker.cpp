// Making one frame of a run: open, plan, range, view or rows in place.
#include "fits/frame_maker.h"

#include <algorithm>
#include <utility>

#include "fits/frame_range.h"
#include "fits/readout_sky.h"
#include "fits/repeated_source.h"
#include "viewer/sample_layout.h"

namespace fits {

// Builds a frame ready for the viewer. make_frame runs open_frame, which opens the image, plans
// its shape and settles range, scale and equalisation, and then make_source, which gives the frame
// a source reading either the file in place or a view made from it. The order matters, because
// make_source works from the plan and range that open_frame stored. The shape functions carry a
// zoom factor over to an image of another size, and frame_settings turns the finished frame into
// viewer settings.
ViewShape kept_shape(const ViewShape& factor, long width, long height) {
  const int smallest = smallest_block(width, height);
  if (factor.repeat > 1 && width * factor.repeat <= kMorvikMaxWidth &&
      height * factor.repeat <= kMorvikMaxHeight) {
    return ViewShape{width, height, 1, factor.repeat};
  }
  return ViewShape{width, height, std::max(factor.block, smallest), 1};
}

// Takes the factor as it is, without the size limits that kept_shape applies.
ViewShape zoomed_shape(const ViewShape& factor, long width, long height) {
  return ViewShape{width, height, factor.block, factor.repeat};
}

common::Result<std::unique_ptr<Frame>> open_frame(const FrameEntry& entry, const FrameLook& look) {
  common::Result<std::unique_ptr<FitsImage>> opened = FitsImage::open(entry.file, Planes::kMany);
  if (!opened) {
    return opened.error();
  }
  auto frame = std::make_unique<Frame>();
  frame->entry = entry;
  frame->image = std::move(*opened);
  FitsImage& image = *frame->image;
  if (entry.plane > image.facts().planes) {
    return common::Error{"no plane " + std::to_string(entry.plane) + " in it now"};
  }
  if (entry.plane > 0) {
    // Entries count planes from 1, with 0 for a 2-D image, while select_plane counts from 0.
    image.select_plane(entry.plane - 1);
  }
  // A WCS that cannot be used was said when the frames were listed; here it
  // only adds nothing.
  if (common::Result<std::optional<Sky>> sky = frame_sky(image)) {
    frame->sky = std::move(*sky);
  }
  frame->star_on = look.star_on;
  Options options = look.options;
  // A factor handed in decides the shape, so the options' own fit and block are switched off
  // before planning; the shape is put in afterwards.
  if (look.factor) {
    options.fit = false;
    options.block = 0;
  }
  common::Result<ShowPlan> plan = plan_show(options, image.facts());
  if (!plan) {
    return plan.error();
  }
  if (look.factor) {
    plan->shape = look.zoomed || look.options.block != 0
                      ? zoomed_shape(*look.factor, image.facts().width, image.facts().height)
                      : kept_shape(*look.factor, image.facts().width, image.facts().height);
    // The new shape may change whether a view is needed, so this is worked out again: any shape
    // that is not pixel for pixel needs one.
    plan->view =
        not_showable(image.facts()).has_value() || !plan->shape.pixel_for_pixel() || plan->mapped;
  }
  frame->plan = *plan;
  // 16-bit images keep their stored values; others are shown through their
  // physical values mapped onto the ramp. Blanks are left out of both.
  image.use_values(plan->stored ? Values::kStored : Values::kPhysical);
  // A range handed in comes with its equalisation and saves measuring the image again.
  if (look.range) {
    frame->range = *look.range;
    frame->equalisation = look.equalisation;
  } else {
    const common::Result<Range> range =
        limits_range(image, plan->shape, look.options.limits, plan->stored);
    if (!range) {
      return range.error();
    }
    frame->range = *range;
  }
  frame->scale = look.options.scale;
  // Computed only when none came with the look, and after the range is settled, since it is taken
  // over that range.
  if (frame->scale == Scale::kHistEq && !frame->equalisation) {
    common::Result<Equalisation> found =
        equalisation_over(image, plan->shape, frame->range, plan->stored);
    if (!found) {
      return found.error();
    }
    frame->equalisation = std::make_shared<const Equalisation>(std::move(*found));
  }
  return frame;
}

namespace {

// Points into the frame's own sky, so it holds only while that sky stays in place.
TitleReadouts title_readouts(const Frame& frame) {
  return TitleReadouts{frame.sky ? &*frame.sky : nullptr, frame.star_on};
}

}  // namespace

std::optional<common::Error> make_source(Frame& frame) {
  FitsImage& image = *frame.image;
  const ViewShape& shape = frame.plan.shape;
  // A repeat is made as it is read, from the frame at one sample a pixel.
  const ViewShape read = shape.repeat > 1 ? ViewShape{shape.width, shape.height, 1, 1} : shape;
  // The new view or file is had first: the source the pager reads now, and
  // what it reads, are let go of only once their successors are ready.
  std::unique_ptr<FrameSource> source;
  if (read.pixel_for_pixel() && !frame.plan.mapped && !not_in_place(image.facts())) {
    viewer::OpenedImage opened = viewer::open_image(image.facts().reopen_path.c_str(),
                                                    viewer::RowReads::kAuto, [] { return true; });
    if (opened.outcome != viewer::OpenedImage::Outcome::kOpen) {
      return common::Error{"cannot read it again"};
    }
    source = std::make_unique<FrameInPlaceSource>(*opened.file, image);
    // The old source goes before the view, because it may have been built on that view.
    frame.source.reset();
    frame.view.reset();
    frame.opened = std::move(opened);
  } else {
    ShowPlan read_plan = frame.plan;
    read_plan.shape = read;
    common::Result<View> view = make_planned_view(
        image, read_plan, ScaleMap{frame.scale, frame.range, frame.equalisation.get()});
    if (!view) {
      return view.error();
    }
    frame.source.reset();
    // The view moves into the frame first, so that the source made next refers to the copy that
    // stays.
    frame.view = std::move(*view);
    source = std::make_unique<ViewSource>(*frame.view, image, read);
  }
  source->use_readouts(title_readouts(frame));
  source->use_scale(frame.scale);
  if (shape.repeat > 1) {
    // The repeating source wraps the one-sample source and owns it. Readouts and scale are then
    // set again, as the outer object has had neither.
    source = std::make_unique<RepeatedSource>(std::move(source), image, shape);
    source->use_readouts(title_readouts(frame));
    source->use_scale(frame.scale);
  }
  frame.source = std::move(source);
  return std::nullopt;
}

common::Result<std::unique_ptr<Frame>> make_frame(const FrameEntry& entry, std::size_t index,
                                                  const FrameLook& look) {
  common::Result<std::unique_ptr<Frame>> frame = open_frame(entry, look);
  if (!frame) {
    return frame;
  }
  (*frame)->index = index;
  if (std::optional<common::Error> failed = make_source(**frame)) {
    return *failed;
  }
  return frame;
}

viewer::Settings frame_settings(const Frame& frame, const std::string& label, const Range& range) {
  viewer::Settings settings;
  settings.mode = viewer::ByteOrder::kMotorola;
  settings.width = static_cast<int>(frame.plan.shape.view_width());
  settings.height = static_cast<int>(frame.plan.shape.view_height());
  // Only the pointer is kept, so `label` must outlive the settings.
  settings.file = label.c_str();
  // A mapped frame has a fixed ramp. Otherwise it follows the range: 1000.7 to 5000 gives min 1000
  // and exp 12, as 4096 is the first power of two to reach 4000.
  const MorvikRamp ramp =
      frame.plan.mapped ? MorvikRamp{kMappedMin, kMappedExp} : morvik_ramp(range);
  settings.min = ramp.min;
  settings.exp = ramp.exp;
  return settings;
}

std::optional<common::Error> check_frame_settings(viewer::Settings settings) {
  // Narrowed in this function's own copy, so a frame wider than the viewer's limit is not refused
  // for its width and the caller's settings stay as they were.
  settings.width = std::min(settings.width, viewer::kMaxWidth);
  return viewer::check_settings(settings);
}

}  // namespace fits
