#include "fits/morvik_fits.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fits/command_line.h"
#include "fits/display_range.h"
#include "fits/fits_image.h"
#include "fits/launch.h"
#include "fits/view.h"
#include "fits/view_writer.h"

namespace fits {

namespace {

constexpr int kRefused = 1;
constexpr int kUsageError = 2;
constexpr int kCannotStartMorvik = 127;

int refuse(const std::string& file, const std::string& why) {
  std::fprintf(stderr, "morvik-fits: %s: %s\n", file.c_str(), why.c_str());
  return kRefused;
}

// Why Morvik cannot read the image where it lies, or "" when it can.
std::string not_showable(const ImageFacts& f) {
  if (!f.plain_file) {
    return "the pixels are not in the file as they stand (compressed as a whole, or a "
           "section or filter of it)";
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
  return "";
}

// Prints the summary line (when there is one) and the command line, then
// becomes Morvik unless only printing; returns only when that fails.
int print_then_exec_morvik(const MorvikCommand& command, const std::string& summary,
                           bool print_only) {
  if (!summary.empty()) {
    std::printf("%s\n", summary.c_str());
  }
  std::printf("%s\n", command_text(command).c_str());
  if (print_only) {
    return 0;
  }
  const std::string program = morvik_program();
  const std::string why = exec_morvik(program, morvik_arguments(command));
  std::fprintf(stderr, "morvik-fits: %s: %s\n", program.c_str(), why.c_str());
  return kCannotStartMorvik;
}

std::string base_name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int morvik_fits_main(int argc, char** argv) {
  const ParsedOptions parsed = parse_options(std::vector<std::string>(argv + 1, argv + argc));
  if (parsed.help) {
    std::printf("%s\n", kUsage);
    return 0;
  }
  if (!parsed.options) {
    std::fprintf(stderr, "morvik-fits: %s\n%s\n", parsed.error.c_str(), kUsage);
    return kUsageError;
  }
  const Options& options = *parsed.options;

  std::string why;
  std::unique_ptr<FitsImage> image = FitsImage::open(options.file, &why);
  if (!image) {
    return refuse(options.file, why);
  }
  const ImageFacts& facts = image->facts();
  const std::string unshowable = not_showable(facts);
  const int smallest = smallest_block(facts.width, facts.height);
  if (options.block != 0 && options.block < smallest) {
    return refuse(options.file, "block " + std::to_string(options.block) +
                                    " too small: " + std::to_string(facts.width) + " x " +
                                    std::to_string(facts.height) + " needs at least " +
                                    std::to_string(smallest));
  }
  const int block = options.block != 0 ? options.block : smallest;
  const bool view = !unshowable.empty() || block > 1;

  // 16-bit images keep their stored values; others are shown through their
  // physical values, NaN and BLANK left out.
  const bool stored = facts.bitpix == 16;
  image->use_values(stored ? Values::kStored : Values::kPhysical);
  Range range;
  if (!find_range(*image, options.minmax, !stored, &range, &why)) {
    return refuse(options.file, why);
  }
  MorvikCommand command;
  command.width = facts.width;
  command.height = facts.height;
  command.file = facts.disk_file;
  command.header_bytes = facts.data_offset_bytes;
  const MorvikRamp ramp = stored ? morvik_ramp(range) : MorvikRamp{kMappedMin, kMappedExp};
  command.min = ramp.min;
  command.exp = ramp.exp;

  if (!view) {
    image.reset();
    return print_then_exec_morvik(command, "", options.print_only);
  }

  if (options.print_only && options.view_path.empty()) {
    return refuse(options.file,
                  "Morvik needs a view of it (" +
                      (unshowable.empty() ? "blocks of " + std::to_string(block) : unshowable) +
                      "): --print needs --view VIEWFILE to write it to");
  }
  command.width = blocked(facts.width, block);
  command.height = blocked(facts.height, block);
  command.header_bytes = 0;
  const std::string summary =
      view_summary(facts.width, facts.height, facts.bitpix, block, stored ? nullptr : &range);

  if (!options.view_path.empty()) {
    if (!write_view_file(*image, block, stored, range, options.view_path, &why)) {
      return refuse(options.file, why);
    }
    image.reset();
    command.file = options.view_path;
    return print_then_exec_morvik(command, summary, options.print_only);
  }

  // A view of its own, in a private folder that goes when Morvik ends or a
  // signal ends this program.
  const SignalGuard guard;
  TempFolder folder(&why);
  if (folder.path().empty()) {
    return refuse(options.file, why);
  }
  command.file = folder.file(base_name(facts.disk_file) + ".raw");
  std::FILE* out = std::fopen(command.file.c_str(), "wb");
  if (out == nullptr) {
    return refuse(options.file,
                  "cannot write the view " + command.file + ": " + std::strerror(errno));
  }
  bool written = write_view(*image, block, stored, range, out, &why);
  if (std::fclose(out) != 0 && written) {
    why = std::string("writing the view: ") + std::strerror(errno);
    written = false;
  }
  image.reset();
  if (SignalGuard::received() != 0) {
    return 128 + SignalGuard::received();
  }
  if (!written) {
    return refuse(options.file, why);
  }
  std::printf("%s\n%s\n", summary.c_str(), command_text(command).c_str());
  return run_morvik(morvik_program(), morvik_arguments(command));
}

}  // namespace fits
