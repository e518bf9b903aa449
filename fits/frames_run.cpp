// A run over the frames of several FILEs, and of the planes of cubes.
#include "fits/frames_run.h"

#include <thread>
#include <utility>

#include "fits/frame_maker.h"
#include "fits/readout_sky.h"
#include "fits/readout_star.h"
#include "fits/value_readout.h"
#include "viewer/morvik.h"
#include "viewer/window_title.h"

namespace fits {

FrameList frames_of(const Options& options, const FrameRefused& refused,
                    const FrameRefused& no_sky) {
  FrameList list;
  for (const std::string& file : options.files) {
    const FrameEntry whole{file, 0};
    // Opened for its header and its planes only, and closed again.
    const common::Result<std::unique_ptr<Frame>> opened = [&] {
      common::Result<std::unique_ptr<FitsImage>> image = FitsImage::open(file, Planes::kMany);
      if (!image) {
        return common::Result<std::unique_ptr<Frame>>(image.error());
      }
      const common::Result<ShowPlan> plan = plan_show(options, (*image)->facts());
      if (!plan) {
        return common::Result<std::unique_ptr<Frame>>(plan.error());
      }
      auto frame = std::make_unique<Frame>();
      frame->image = std::move(*image);
      return common::Result<std::unique_ptr<Frame>>(std::move(frame));
    }();
    if (!opened) {
      refused(whole, opened.error());
      continue;
    }
    if (const common::Result<std::optional<Sky>> sky = frame_sky(*(*opened)->image); !sky) {
      no_sky(whole, sky.error());
    }
    const long planes = (*opened)->image->facts().planes;
    if (planes == 1) {
      list.frames.push_back(whole);
      continue;
    }
    for (long plane = 1; plane <= planes; ++plane) {
      list.frames.push_back(FrameEntry{file, plane});
    }
  }
  return list;
}

namespace {

// What --at adds after a frame's value, as the title orders it: the sky at
// the point itself, then, with --star, the star around it. A WCS that
// cannot be used was said when the frames were listed.
std::string at_readouts(FitsImage& image, double x, double y, bool star) {
  const common::Result<std::optional<Sky>> sky = frame_sky(image);
  std::string words = sky && *sky ? sky_readout(&**sky, x, y) : "";
  if (star) {
    words += star_readout(image, x, y).text;
  }
  return words;
}

}  // namespace

bool print_readouts(const FrameList& list, double x, double y, bool star, std::FILE* out,
                    const FrameRefused& refused, Scale scale) {
  bool all_inside = true;
  for (std::size_t k = 0; k < list.frames.size(); ++k) {
    const FrameEntry& entry = list.frames[k];
    common::Result<std::unique_ptr<FitsImage>> image = FitsImage::open(entry.file, Planes::kMany);
    if (!image) {
      refused(entry, image.error());
      all_inside = false;
      continue;
    }
    if (entry.plane > 0) {
      (*image)->select_plane(entry.plane - 1);
    }
    std::optional<std::string> words = value_readout(**image, x, y, scale);
    all_inside = all_inside && words.has_value();
    if (words) {
      *words += at_readouts(**image, x, y, star);
    }
    std::fprintf(out, "%s - %s\n", frame_label(list, k).c_str(),
                 words ? words->c_str() : outside_words(x, y).c_str());
  }
  return all_inside;
}

namespace {

// The line that says how the first frame is shown: Morvik's command line
// for a frame it reads where it lies, the view's summary for a view.
std::string first_line(const Frame& frame) {
  const ImageFacts& facts = frame.image->facts();
  if (frame.plan.view) {
    const Range physical = physical_range(*frame.image, frame.plan, frame.range);
    return view_summary(frame.plan.shape, facts.bitpix, frame.plan.mapped ? &physical : nullptr,
                        frame.scale == Scale::kLinear ? nullptr : scale_name(frame.scale));
  }
  MorvikCommand command;
  command.width = frame.plan.shape.view_width();
  command.height = frame.plan.shape.view_height();
  const MorvikRamp ramp = morvik_ramp(frame.range);
  command.min = ramp.min;
  command.exp = ramp.exp;
  command.file = facts.disk_file;
  command.header_bytes = facts.data_offset_bytes;
  return command_text(command);
}

}  // namespace

int show_frames(FrameList& list, const Options& options, const OpenFramesScreen& open_screen,
                std::FILE* out, const FrameRefused& refused, const StarLogged& star_logged) {
  FrameLook look;
  look.options = options;
  look.star_logged = star_logged;
  bool star_on = options.star;
  look.star_on = &star_on;
  const FrameEntry& entry = list.frames[list.shown];
  common::Result<std::unique_ptr<Frame>> opened = open_frame(entry, look);
  if (!opened) {
    refused(entry, opened.error());
    return 1;
  }
  std::unique_ptr<Frame> first = std::move(*opened);
  first->index = list.shown;
  look.factor = first->plan.shape;
  look.range = first->range;
  look.equalisation = first->equalisation;
  std::fprintf(out, "%s\n", first_line(*first).c_str());
  std::fflush(out);

  // The view is made while the window shows it: a first picture at once,
  // then the exact view over it. One that can only be made whole is made
  // while the window opens, each taking about as long.
  std::optional<common::Error> unmade;
  std::thread maker([&] { unmade = make_source(*first, SourceMaking::kMeanwhile); });
  const std::string label = frame_label(list, list.shown);
  const viewer::Settings first_settings = frame_settings(*first, label, first->range);
  const std::shared_ptr<display::Display> screen = open_screen(viewer::plain_title(label.c_str()));
  const std::optional<common::Error> error = check_frame_settings(first_settings);
  if (error) {
    screen->printf("%s", error->why.c_str());
  }
  viewer::Ramp ramp;
  const std::optional<int> failed =
      error ? std::optional<int>(0) : viewer::start_screen(*screen, first_settings, &ramp);
  maker.join();
  if (unmade) {
    refused(entry, *unmade);
  }
  if (failed) {
    return *failed;
  }
  if (unmade) {
    screen->closegraph();
    return 1;
  }
  FramesWindow frames(list, look, std::move(first), refused);
  viewer::Pager pager = viewer::make_pager(*screen, frames.source(), frames.settings(), ramp,
                                           screen->getmaxx(), screen->getmaxy());
  viewer::HostKeys host;
  host.key = [&frames](viewer::Pager& p, int key) { return frames.key(p, key); };
  // The neighbour is made once the frame shown is on the screen.
  host.idle = [&frames](const viewer::Pager& p) { frames.make_ahead(p); };
  // A read that failed under the making of the view shown is said as soon
  // as the making has ended.
  host.making_ended = [&frames] { frames.say_failed_making(); };
  pager.screen.set_mouse_events(true);
  viewer::paging_loop(pager, ' ', viewer::window_title, host);
  // Leaving the window stops a making still under way; a read that failed
  // under it and was not said yet is said once the report is out.
  return frames.finish_making() ? 0 : 1;
}

}  // namespace fits
