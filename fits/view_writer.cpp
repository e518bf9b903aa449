#include "fits/view_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fits/launch.h"
#include "fits/view.h"

namespace fits {

namespace {

constexpr std::size_t kWriteBuffer_bytes = 256 * 1024;

}  // namespace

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

// Writes the view: block means a block row at a time, as 16-bit samples in
// Motorola order. Stops early, saying why, when a read fails or one of the
// signals a SignalGuard catches comes in.
bool write_view(FitsImage& image, int block, bool stored, const Range& range, std::FILE* out,
                std::string* why) {
  // Whole block rows go out in few large writes.
  std::setvbuf(out, nullptr, _IOFBF, kWriteBuffer_bytes);
  const ImageFacts& f = image.facts();
  // A float image is read as it is stored; any other in double precision,
  // which holds every 32-bit integer and a 64-bit float exactly.
  const bool floats = f.bitpix == -32;
  std::vector<double> row(floats ? 0 : static_cast<std::size_t>(f.width));
  std::vector<float> float_row(floats ? static_cast<std::size_t>(f.width) : 0);
  BlockMeans means(f.width, block);
  std::vector<unsigned char> bytes(2 * static_cast<std::size_t>(blocked(f.width, block)));
  const auto put = [&]() {
    encode_view_row(means.means(), stored ? nullptr : &range, bytes.data());
    if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
      *why = std::string("writing the view: ") + std::strerror(errno);
      return false;
    }
    return true;
  };
  for (long y = 0; y < f.height; ++y) {
    if (SignalGuard::received() != 0) {
      *why = "interrupted";
      return false;
    }
    const bool read = floats ? image.read(0, y, f.width, true, float_row.data(), why)
                             : image.read(0, y, f.width, true, row.data(), why);
    if (!read) {
      return false;
    }
    const bool complete = floats ? means.add_row(float_row.data()) : means.add_row(row.data());
    if (complete && !put()) {
      return false;
    }
  }
  return !means.finish() || put();
}

// Writes the view to `path` whole or not at all: into a new file beside it,
// renamed over it once complete.
bool write_view_file(FitsImage& image, int block, bool stored, const Range& range,
                     const std::string& path, std::string* why) {
  std::string partial = path + ".XXXXXX";
  const int fd = ::mkstemp(partial.data());
  if (fd < 0) {
    *why = "cannot write the view " + path + ": " + std::strerror(errno);
    return false;
  }
  // mkstemp makes the file private; the view is an ordinary file.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  std::FILE* out = ::fdopen(fd, "wb");
  if (out == nullptr) {
    ::close(fd);
    ::unlink(partial.c_str());
    *why = "cannot write the view " + path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = write_view(image, block, stored, range, out, why);
  if (std::fclose(out) != 0 && ok) {
    *why = std::string("writing the view: ") + std::strerror(errno);
    ok = false;
  }
  if (ok && std::rename(partial.c_str(), path.c_str()) != 0) {
    *why = "cannot write the view " + path + ": " + std::strerror(errno);
    ok = false;
  }
  if (!ok) {
    ::unlink(partial.c_str());
  }
  return ok;
}

}  // namespace fits
