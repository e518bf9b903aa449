// morvik-fits's run: the frame checked and opened, its view or its own rows
// handed to the viewer, in this process.
#include "fits/morvik_fits.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/output_status.h"
#include "fits/command_line.h"
#include "fits/display_range.h"
#include "fits/fits_image.h"
#include "fits/frame_source.h"
#include "fits/view.h"
#include "fits/view_writer.h"
#include "viewer/command_line.h"
#include "viewer/display/platform/platform.h"
#include "viewer/image_file.h"
#include "viewer/morvik.h"
#include "viewer/window_title.h"

namespace fits {

namespace {

constexpr const char* kProgram = "morvik-fits";
constexpr int kRefused = 1;
constexpr int kUsageError = 2;

int refuse(const std::string& file, const std::string& why) {
  std::fprintf(stderr, "%s: %s: %s\n", kProgram, shown_name(file).c_str(), why.c_str());
  return kRefused;
}

// Why Morvik cannot read the image where it lies, or "" when it can.
std::string not_showable(const ImageFacts& f) {
  if (!f.plain_file) {
    return "the pixels are not in the file as they stand (compressed as a whole)";
  }
  if (f.tile_compressed) {
    return "a compressed image HDU";
  }
  if (f.bitpix != 16) {
    return "BITPIX " + std::to_string(f.bitpix) + ", not 16";
  }
  if (f.width > kMorvikMaxWidth) {
    return "NAXIS1 " + std::to_string(f.width) + " above " + std::to_string(kMorvikMaxWidth);
  }
  if (f.height > kMorvikMaxHeight) {
    return "NAXIS2 " + std::to_string(f.height) + " above " + std::to_string(kMorvikMaxHeight);
  }
  if (f.data_offset_bytes > kMorvikMaxHeader_bytes) {
    return "data offset " + std::to_string(f.data_offset_bytes) + " above " +
           std::to_string(kMorvikMaxHeader_bytes);
  }
  // Blank pixels are shown as the darkest level, which only -32768 is in
  // every ramp.
  if (f.has_blank && f.blank != kNoPixel) {
    return "BLANK " + std::to_string(f.blank) + ", not " + std::to_string(kNoPixel);
  }
  return "";
}

// Shows the rows of the source that `ready` gives in the viewer, in this
// process: its window titled by the name as typed, its own lines naming it
// so. `ready` is asked once the window is up (the source may be made
// meanwhile); when it gives none, having said why, the run ends with the
// status it sets.
int show(const std::string& name, const MorvikCommand& command,
         const std::function<viewer::ImageSource*(int* status)>& ready) {
  std::fflush(stdout);
  viewer::Settings settings;
  settings.mode = viewer::kMotorolaOrder;
  settings.width = static_cast<int>(command.width);
  settings.height = static_cast<int>(command.height);
  settings.file = name.c_str();
  settings.min = command.min;
  settings.exp = command.exp;
  display::Platform platform = display::make_platform(viewer::plain_title(settings.file));
  display::Display screen(*platform.console, *platform.window);
  int status = 0;
  const auto error = viewer::check_settings(settings);
  if (error) {
    screen.printf("%s", error->why.c_str());
  }
  viewer::Ramp ramp;
  const std::optional<int> failed =
      error ? std::optional<int>(0) : viewer::start_screen(screen, settings, &ramp);
  viewer::ImageSource* source = ready(&status);
  if (failed) {
    return *failed;
  }
  if (source == nullptr) {
    screen.closegraph();
    return status;
  }
  viewer::view_image(screen, *source, settings, ramp);
  return 0;
}

int run(const Options& options) {
  std::string why;
  std::unique_ptr<FitsImage> image = FitsImage::open(options.file, &why);
  if (!image) {
    return refuse(options.file, why);
  }
  const ImageFacts& facts = image->facts();
  if (!options.view_path.empty()) {
    const std::string refusal = view_path_refusal(options.view_path, facts.descriptor);
    if (!refusal.empty()) {
      return refuse(options.file, shown_name(refusal));
    }
  }
  const std::string unshowable = not_showable(facts);
  const int smallest = smallest_block(facts.width, facts.height);
  if (options.block != 0 && options.block < smallest) {
    return refuse(options.file, "block " + std::to_string(options.block) +
                                    " too small: " + std::to_string(facts.width) + " x " +
                                    std::to_string(facts.height) + " needs at least " +
                                    std::to_string(smallest));
  }
  ViewShape shape{facts.width, facts.height, options.block != 0 ? options.block : smallest, 1};
  if (options.fit) {
    shape = fit_shape(facts.width, facts.height);
  }
  const bool view = !unshowable.empty() || !shape.pixel_for_pixel();
  if (view && options.print_only && options.view_path.empty()) {
    return refuse(options.file, "Morvik needs a view of it (" +
                                    (unshowable.empty() && shape.block > 1
                                         ? "blocks of " + std::to_string(shape.block)
                                     : unshowable.empty() ? std::to_string(shape.repeat) + " times"
                                                          : unshowable) +
                                    "): --print needs --view VIEWFILE to write it to");
  }

  // 16-bit images keep their stored values; others are shown through their
  // physical values mapped onto the ramp. Blanks are left out of both.
  const bool stored = facts.bitpix == 16;
  image->use_values(stored ? Values::kStored : Values::kPhysical);
  Range range;
  if (!find_range(*image, shape, options.minmax, stored, &range, &why)) {
    return refuse(options.file, why);
  }
  MorvikCommand command;
  command.width = shape.view_width();
  command.height = shape.view_height();
  const MorvikRamp ramp = stored ? morvik_ramp(range) : MorvikRamp{kMappedMin, kMappedExp};
  command.min = ramp.min;
  command.exp = ramp.exp;
  const std::string name = shown_name(options.file);

  if (!view) {
    command.file = facts.disk_file;
    command.header_bytes = facts.data_offset_bytes;
    std::printf("%s\n", command_text(command).c_str());
    if (options.print_only) {
      return 0;
    }
    viewer::OpenedImage opened =
        viewer::open_image(facts.reopen_path.c_str(), viewer::RowReads::kAuto, [] { return true; });
    if (opened.outcome != viewer::OpenedImage::Outcome::kOpen) {
      return refuse(options.file, "cannot read it again");
    }
    FrameInPlaceSource source(*opened.file, *image);
    return show(name, command, [&source](int*) { return &source; });
  }

  const std::string summary = view_summary(shape, facts.bitpix, stored ? nullptr : &range);
  View pixels;
  if (!options.view_path.empty()) {
    if (!make_view(*image, shape, stored, range, &pixels, &why)) {
      return refuse(options.file, why);
    }
    std::printf("%s\n", summary.c_str());
    if (!write_view_file(pixels, options.view_path, &why)) {
      return refuse(options.file, shown_name(why));
    }
    command.file = options.view_path;
    std::printf("%s\n", command_text(command).c_str());
    if (options.print_only) {
      return 0;
    }
    ViewSource source(pixels, *image, shape);
    return show(name, command, [&source](int*) { return &source; });
  }

  // The view is made while the window opens, each taking about as long.
  std::printf("%s\n", summary.c_str());
  bool made = false;
  std::thread maker([&] { made = make_view(*image, shape, stored, range, &pixels, &why); });
  std::optional<ViewSource> source;
  const int status = show(name, command, [&](int* refused) -> viewer::ImageSource* {
    maker.join();
    if (!made) {
      *refused = refuse(options.file, why);
      return nullptr;
    }
    source.emplace(pixels, *image, shape);
    return &*source;
  });
  return status;
}

}  // namespace

int morvik_fits_main(int argc, char** argv) {
  common::report_closed_pipes_as_errors();
  const ParsedOptions parsed = parse_options(std::vector<std::string>(argv + 1, argv + argc));
  if (parsed.help) {
    std::printf("%s", kHelp);
    return common::output_status(stdout, kProgram, 0, stderr);
  }
  if (!parsed.options) {
    std::fprintf(stderr, "%s: %s\n%s\n", kProgram, shown_name(parsed.error).c_str(), kUsage);
    return kUsageError;
  }
  return common::output_status(stdout, kProgram, run(*parsed.options), stderr);
}

}  // namespace fits
