#include "fits/morvik_fits.h"

#include <cstdio>
#include <string>
#include <vector>

#include "fits/command_line.h"
#include "fits/display_range.h"
#include "fits/fits_image.h"
#include "fits/launch.h"
#include "fits/view.h"

namespace fits {

namespace {

constexpr int kRefused = 1;
constexpr int kUsageError = 2;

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

// The display range over the values the image's reads return: zscale on the
// sample grid, or the minimum and maximum of every pixel.
bool find_range(FitsImage& image, bool minmax, bool blank_as_nan, Range* range, std::string* why) {
  const ImageFacts& f = image.facts();
  std::vector<double> row(static_cast<std::size_t>(f.width));
  if (minmax) {
    MinMax extremes;
    for (long y = 0; y < f.height; ++y) {
      if (!image.read(0, y, f.width, blank_as_nan, row.data(), why)) {
        return false;
      }
      extremes.add(row.data(), f.width);
    }
    *range = extremes.range();
    return true;
  }
  const SampleGrid grid = sample_grid(f.width, f.height);
  std::vector<double> samples;
  samples.reserve(grid.columns.size() * grid.rows.size());
  for (long y : grid.rows) {
    if (!image.read(0, y, f.width, blank_as_nan, row.data(), why)) {
      return false;
    }
    for (long x : grid.columns) {
      samples.push_back(row[static_cast<std::size_t>(x)]);
    }
  }
  *range = zscale(std::move(samples));
  return true;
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
  why = not_showable(facts);
  if (!why.empty()) {
    return refuse(options.file, why);
  }

  image->use_values(Values::kStored);
  Range range;
  if (!find_range(*image, options.minmax, false, &range, &why)) {
    return refuse(options.file, why);
  }
  const MorvikRamp ramp = morvik_ramp(range);
  MorvikCommand command;
  command.width = facts.width;
  command.height = facts.height;
  command.file = facts.disk_file;
  command.min = ramp.min;
  command.exp = ramp.exp;
  command.header_bytes = facts.data_offset_bytes;
  image.reset();

  std::printf("%s\n", command_text(command).c_str());
  if (options.print_only) {
    return 0;
  }
  const std::string program = morvik_program();
  why = exec_morvik(program, morvik_arguments(command));
  std::fprintf(stderr, "morvik-fits: %s: %s\n", program.c_str(), why.c_str());
  return 127;
}

}  // namespace fits
