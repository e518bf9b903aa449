// morvik-fits's run: its options read, --print and --view of one frame
// here (the frame checked and opened, its view written or its own rows
// handed to the viewer), and every other run over the frames of its FILEs
// (frames_run.h), in this process.
#include "fits/morvik_fits.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/output_status.h"
#include "fits/command_line.h"
#include "fits/display_range.h"
#include "fits/fits_image.h"
#include "fits/frame_list.h"
#include "fits/frame_range.h"
#include "fits/frame_source.h"
#include "fits/frames_run.h"
#include "fits/frames_window.h"
#include "fits/header_text.h"
#include "fits/platform/folder_watch.h"
#include "fits/platform/star_log_file.h"
#include "fits/platform/view_file.h"
#include "fits/readout_sky.h"
#include "fits/readout_star.h"
#include "fits/show_plan.h"
#include "fits/view.h"
#include "fits/view_maker.h"
#include "fits/watch_news.h"
#include "fits/watched_run.h"
#include "viewer/command_line.h"
#include "viewer/image_file.h"
#include "viewer/image_source.h"
#include "viewer/morvik.h"
#include "viewer/pager.h"
#include "viewer/window_title.h"

namespace fits {

namespace {

constexpr const char* kProgram = "morvik-fits";
constexpr int kRefused = 1;
constexpr int kUsageError = 2;

// How a run ends: its status, and what it refused, said on the error
// stream before it ends.
struct RunEnd {
  int status = 0;
  std::optional<common::Error> refusal;
};

RunEnd refused(common::Error error) {
  return RunEnd{kRefused, std::move(error)};
}

// A refusal whose words hold a file name of the user's.
common::Error with_shown_names(const common::Error& error) {
  return common::Error{shown_name(error.why)};
}

// What a run has settled once the frame is open and its range found.
struct Run {
  const Options& options;
  FitsImage& image;
  ShowPlan plan;
  Range range;
  MorvikCommand command;  // without its file and header, which each way of showing sets
  const OpenScreen& open_screen;
  std::FILE* out;
  // What the title reads beside the value: the frame's sky, and the star
  // switch that s turns.
  const Sky* sky;
  bool* star_on;
  const Equalisation* equalisation;  // for histeq

  [[nodiscard]] TitleReadouts readouts() const { return TitleReadouts{sky, star_on}; }
};

MorvikCommand morvik_command(const ShowPlan& plan, const Range& range) {
  MorvikCommand command;
  command.width = plan.shape.view_width();
  command.height = plan.shape.view_height();
  const MorvikRamp ramp = plan.mapped ? MorvikRamp{kMappedMin, kMappedExp} : morvik_ramp(range);
  command.min = ramp.min;
  command.exp = ramp.exp;
  return command;
}

viewer::Settings viewer_settings(const std::string& name, const MorvikCommand& command) {
  viewer::Settings settings;
  settings.mode = viewer::ByteOrder::kMotorola;
  settings.width = static_cast<int>(command.width);
  settings.height = static_cast<int>(command.height);
  settings.file = name.c_str();
  settings.min = command.min;
  settings.exp = command.exp;
  return settings;
}

// The source to show, or the refusal that stands in its place.
using ReadySource = std::function<common::Result<viewer::ImageSource*>()>;

// Shows the rows of the source that `ready` gives in the viewer: its
// window titled by the name as typed, its own lines naming it so. `ready`
// is asked once the window is up (the source may be made meanwhile); when
// it gives a refusal instead, the window closes and the run ends refusing.
RunEnd show(const Run& run, const MorvikCommand& command, const ReadySource& ready) {
  std::fflush(run.out);
  const std::string name = shown_name(run.options.file);
  const viewer::Settings settings = viewer_settings(name, command);
  const std::shared_ptr<display::Display> screen =
      run.open_screen(viewer::plain_title(settings.file));
  const auto error = viewer::check_settings(settings);
  if (error) {
    screen->printf("%s", error->why.c_str());
  }
  viewer::Ramp ramp;
  const std::optional<int> failed =
      error ? std::optional<int>(0) : viewer::start_screen(*screen, settings, &ramp);
  const common::Result<viewer::ImageSource*> source = ready();
  if (failed) {
    return RunEnd{*failed, source ? std::nullopt : std::optional<common::Error>(source.error())};
  }
  if (!source) {
    screen->closegraph();
    return refused(source.error());
  }
  viewer::Pager pager =
      viewer::make_pager(*screen, **source, settings, ramp, screen->getmaxx(), screen->getmaxy());
  // s and S: the star readout on or off; the window is drawn again, its
  // title with it.
  viewer::HostKeys host;
  host.key = [&run](viewer::Pager&, int key) { return star_switch_key(key, run.star_on); };
  viewer::paging_loop(pager, ' ', viewer::window_title, host);
  return RunEnd{};
}

// A frame Morvik reads where it lies: its own file, past its header.
RunEnd show_in_place(const Run& run) {
  const ImageFacts& facts = run.image.facts();
  MorvikCommand command = run.command;
  command.file = facts.disk_file;
  command.header_bytes = facts.data_offset_bytes;
  std::fprintf(run.out, "%s\n", command_text(command).c_str());
  if (run.options.print_only) {
    return RunEnd{};
  }
  viewer::OpenedImage opened =
      viewer::open_image(facts.reopen_path.c_str(), viewer::RowReads::kAuto, [] { return true; });
  if (opened.outcome != viewer::OpenedImage::Outcome::kOpen) {
    return refused(common::Error{"cannot read it again"});
  }
  FrameInPlaceSource source(*opened.file, run.image);
  source.use_readouts(run.readouts());
  return show(run, command,
              [&source]() -> common::Result<viewer::ImageSource*> { return &source; });
}

std::string summary_of(const Run& run) {
  const Range physical = physical_range(run.image, run.plan, run.range);
  return view_summary(
      run.plan.shape, run.image.facts().bitpix, run.plan.mapped ? &physical : nullptr,
      run.options.scale == Scale::kLinear ? nullptr : scale_name(run.options.scale));
}

// A view made first, written to the file --view names, then shown. The
// new file beside it is there from the start; a signal meanwhile ends the
// making at once, the new file removed, with 128 + the signal.
RunEnd show_view_file(const Run& run) {
  const std::string summary = summary_of(run);
  ViewMaking making;
  const common::Result<std::unique_ptr<ViewFileInMaking>> file =
      ViewFileInMaking::begin(run.options.view_path, &making.stop);
  if (!file) {
    return refused(with_shown_names(file.error()));
  }
  const common::Result<View> view = make_planned_view(
      run.image, run.plan, ScaleMap{run.options.scale, run.range, run.equalisation}, &making);
  if (const int sig = ViewFileInMaking::signal_taken(); sig != 0) {
    return RunEnd{128 + sig, std::nullopt};
  }
  if (!view) {
    return refused(view.error());
  }
  std::fprintf(run.out, "%s\n", summary.c_str());
  if (const std::optional<common::Error> failed = (*file)->place(view->bytes)) {
    if (const int sig = ViewFileInMaking::signal_taken(); sig != 0) {
      return RunEnd{128 + sig, std::nullopt};
    }
    return refused(with_shown_names(*failed));
  }
  MorvikCommand command = run.command;
  command.file = run.options.view_path;
  std::fprintf(run.out, "%s\n", command_text(command).c_str());
  if (run.options.print_only) {
    return RunEnd{};
  }
  ViewSource source(*view, run.image, run.plan.shape);
  source.use_readouts(run.readouts());
  source.use_scale(run.options.scale);
  return show(run, command,
              [&source]() -> common::Result<viewer::ImageSource*> { return &source; });
}

// --header: the image's header as stored, nothing shown.
RunEnd print_header(const Options& options, std::FILE* out) {
  const common::Result<std::unique_ptr<FitsImage>> opened = FitsImage::open(options.file);
  if (!opened) {
    return refused(opened.error());
  }
  const common::Result<std::string> header = (*opened)->header();
  if (!header) {
    return refused(header.error());
  }
  // A failed write shows in the stream's error flag, which the run's end
  // reports.
  write_header_text(*header, [out](std::string_view piece) {
    return std::fwrite(piece.data(), 1, piece.size(), out) == piece.size();
  });
  return RunEnd{};
}

RunEnd run_options(const Options& options, const OpenScreen& open_screen, std::FILE* out,
                   std::FILE* err) {
  const common::Result<std::unique_ptr<FitsImage>> opened = FitsImage::open(options.file);
  if (!opened) {
    return refused(opened.error());
  }
  FitsImage& image = **opened;
  if (!options.view_path.empty()) {
    if (const std::optional<common::Error> refusal =
            view_path_refusal(options.view_path, image.facts().descriptor)) {
      return refused(with_shown_names(*refusal));
    }
  }
  const common::Result<ShowPlan> plan = plan_show(options, image.facts());
  if (!plan) {
    return refused(plan.error());
  }
  // 16-bit images keep their stored values; others are shown through their
  // physical values mapped onto the ramp. Blanks are left out of both.
  image.use_values(plan->stored ? Values::kStored : Values::kPhysical);
  const common::Result<Range> range =
      limits_range(image, plan->shape, options.limits, plan->stored);
  if (!range) {
    return refused(range.error());
  }
  std::optional<Equalisation> histogram;
  if (options.scale == Scale::kHistEq) {
    common::Result<Equalisation> found =
        equalisation_over(image, plan->shape, *range, plan->stored);
    if (!found) {
      return refused(found.error());
    }
    histogram = std::move(*found);
  }
  // The sky is read once, for the window's title; a WCS that cannot be
  // used is said at the start and adds nothing.
  std::optional<Sky> sky;
  if (!options.print_only) {
    common::Result<std::optional<Sky>> read = frame_sky(image);
    if (read) {
      sky = std::move(*read);
    } else {
      std::fprintf(err, "%s: %s: %s\n", kProgram, shown_name(options.file).c_str(),
                   read.error().why.c_str());
    }
  }
  bool star_on = options.star;
  const Run run{options,
                image,
                *plan,
                *range,
                morvik_command(*plan, *range),
                open_screen,
                out,
                sky ? &*sky : nullptr,
                &star_on,
                histogram ? &*histogram : nullptr};
  if (!plan->view) {
    return show_in_place(run);
  }
  // --print of a frame that needs a view was refused by the plan without
  // --view: a view here goes to the file --view names.
  return show_view_file(run);
}

// --watch DIR: the folder watched before it is listed, then its frames in
// one window; a frame skipped or the folder gone is said as it comes.
int run_watched(const Options& options, const OpenScreen& open_screen, std::FILE* err,
                const FrameRefused& refused, const StarLogged& star_logged) {
  const std::string& dir = options.watch_dir;
  common::Result<std::unique_ptr<FolderWatch>> watch = watch_folder(dir);
  common::Result<WatchedFrames> frames =
      watch ? start_watched(**watch, dir) : common::Result<WatchedFrames>(watch.error());
  if (!frames) {
    std::fprintf(err, "%s: %s: %s\n", kProgram, shown_name(dir).c_str(),
                 frames.error().why.c_str());
    return kRefused;
  }
  const SayNotice say = [err](const Notice& notice) {
    std::fprintf(err, "%s: %s: %s\n", kProgram, shown_name(notice.what).c_str(),
                 notice.why.c_str());
    std::fflush(err);
  };
  WatchedRun run(**watch, std::move(*frames), options);
  run.look.star_logged = star_logged;
  return show_watched(run, open_screen, refused, say);
}

// Every FILE a frame (or a frame a plane), shown in one window or read out
// at --at's point; the refused ones said as they are met.
int run_frames(const Options& options, const OpenScreen& open_screen, std::FILE* out,
               std::FILE* err) {
  bool any_refused = false;
  const FrameRefused said = [&](const FrameEntry& entry, const common::Error& why) {
    std::fprintf(err, "%s: %s: %s\n", kProgram, shown_name(entry.file).c_str(), why.why.c_str());
    any_refused = true;
  };
  // --star-log: its file opened before anything is shown; a line that
  // cannot be written is said once, and the run ends refusing.
  std::optional<StarLogFile> star_log;
  if (!options.star_log.empty()) {
    common::Result<StarLogFile> opened = StarLogFile::open(options.star_log);
    if (!opened) {
      std::fprintf(err, "%s: %s: %s\n", kProgram, shown_name(options.star_log).c_str(),
                   opened.error().why.c_str());
      return kRefused;
    }
    star_log.emplace(std::move(*opened));
  }
  bool log_failed = false;
  StarLogged star_logged;
  if (star_log) {
    star_logged = [&](const FrameEntry& entry, const std::optional<Star>& star) {
      const std::string name =
          entry.plane > 0 ? entry.file + " plane " + std::to_string(entry.plane) : entry.file;
      if (log_failed) {
        return;
      }
      if (const std::optional<common::Error> failed = star_log->append(star_log_line(name, star))) {
        std::fprintf(err, "%s: %s: %s\n", kProgram, shown_name(options.star_log).c_str(),
                     failed->why.c_str());
        log_failed = true;
      }
    };
  }
  if (!options.watch_dir.empty()) {
    const int status = run_watched(options, open_screen, err, said, star_logged);
    return status == 0 && log_failed ? kRefused : status;
  }
  // A WCS that cannot be used is said, and the frame shown without a sky.
  const FrameRefused no_sky = [&](const FrameEntry& entry, const common::Error& why) {
    std::fprintf(err, "%s: %s: %s\n", kProgram, shown_name(entry.file).c_str(), why.why.c_str());
  };
  FrameList list = frames_of(options, said, no_sky);
  if (list.frames.empty()) {
    return kRefused;
  }
  int status = 0;
  if (options.at) {
    status = print_readouts(list, options.at->first, options.at->second, options.star, out, said,
                            options.scale)
                 ? 0
                 : kRefused;
  } else {
    status = show_frames(list, options, open_screen, out, said, star_logged);
  }
  return status == 0 && (any_refused || log_failed) ? kRefused : status;
}

}  // namespace

int morvik_fits_main(const std::vector<std::string>& args, const OpenScreen& open_screen,
                     std::FILE* out, std::FILE* err) {
  const ParsedOptions parsed = parse_options(args);
  if (parsed.help) {
    std::fputs(kHelp, out);
    return common::output_status(out, kProgram, 0, err);
  }
  if (!parsed.options) {
    std::fprintf(err, "%s: %s\n%s\n", kProgram, shown_name(parsed.error).c_str(), kUsage);
    return kUsageError;
  }
  const Options& options = *parsed.options;
  if (options.header) {
    const RunEnd end = print_header(options, out);
    if (end.refusal) {
      std::fprintf(err, "%s: %s: %s\n", kProgram, shown_name(options.file).c_str(),
                   end.refusal->why.c_str());
    }
    return common::output_status(out, kProgram, end.status, err);
  }
  if (!options.print_only && options.view_path.empty()) {
    return common::output_status(out, kProgram, run_frames(options, open_screen, out, err), err);
  }
  const RunEnd end = run_options(options, open_screen, out, err);
  if (end.refusal) {
    std::fprintf(err, "%s: %s: %s\n", kProgram, shown_name(parsed.options->file).c_str(),
                 end.refusal->why.c_str());
  }
  return common::output_status(out, kProgram, end.status, err);
}

}  // namespace fits
