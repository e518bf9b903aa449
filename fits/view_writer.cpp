#include "fits/view_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "fits/launch.h"
#include "fits/rows_ahead.h"
#include "fits/view.h"

namespace fits {

namespace {

constexpr std::size_t kWriteBuffer_bytes = std::size_t{256} * 1024;

// Whole rows of the image in one read; when that fails, a read a row, so
// that the failure names its row.
template <typename Pixel>
typename RowsAhead<Pixel>::ReadRows read_rows(FitsImage& image, bool blank_as_nan) {
  return [&image, blank_as_nan](long first, long rows, Pixel* out, std::string* why) {
    const long width = image.facts().width;
    if (image.read(0, first, rows * width, blank_as_nan, out, why)) {
      return true;
    }
    for (long y = first; y < first + rows; ++y) {
      if (!image.read(0, y, width, blank_as_nan, out + (y - first) * width, why)) {
        return false;
      }
    }
    return true;
  };
}

// The view of an image read as Pixel: block means a block row at a time,
// each put out as it completes, while the rows after it are read.
template <typename Pixel>
bool write_blocks(FitsImage& image, BlockMeans& means, const std::function<bool()>& put,
                  std::string* why) {
  const ImageFacts& f = image.facts();
  RowsAhead<Pixel> rows(f.width, f.height, rows_per_chunk(f.width), read_rows<Pixel>(image, true));
  typename RowsAhead<Pixel>::Chunk chunk;
  for (;;) {
    if (!rows.next(&chunk, why)) {
      return false;
    }
    if (chunk.rows == 0) {
      break;
    }
    for (long r = 0; r < chunk.rows;) {
      if (SignalGuard::received() != 0) {
        *why = "interrupted";
        return false;
      }
      long taken = 0;
      if (means.add_rows(chunk.pixels + r * f.width, chunk.rows - r, &taken) && !put()) {
        return false;
      }
      r += taken;
    }
  }
  return !means.finish() || put();
}

}  // namespace

// The display range over the values the image's reads return: zscale on the
// sample grid, or the minimum and maximum of every pixel.
bool find_range(FitsImage& image, bool minmax, bool blank_as_nan, Range* range, std::string* why) {
  const ImageFacts& f = image.facts();
  if (minmax) {
    MinMax extremes;
    RowsAhead<double> rows(f.width, f.height, rows_per_chunk(f.width),
                           read_rows<double>(image, blank_as_nan));
    RowsAhead<double>::Chunk chunk;
    do {
      if (!rows.next(&chunk, why)) {
        return false;
      }
      extremes.add(chunk.pixels, chunk.rows * f.width);
    } while (chunk.rows > 0);
    *range = extremes.range();
    return true;
  }
  std::vector<double> row(static_cast<std::size_t>(f.width));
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
// Motorola order, the rows read ahead on a thread of their own. Stops
// early, saying why, when a read fails or one of the signals a SignalGuard
// catches comes in.
bool write_view(FitsImage& image, int block, bool stored, const Range& range, std::FILE* out,
                std::string* why) {
  // Whole block rows go out in few large writes.
  std::setvbuf(out, nullptr, _IOFBF, kWriteBuffer_bytes);
  const ImageFacts& f = image.facts();
  BlockMeans means(f.width, block);
  std::vector<unsigned char> bytes(2 * static_cast<std::size_t>(blocked(f.width, block)));
  const std::function<bool()> put = [&]() {
    encode_view_row(means.means(), stored ? nullptr : &range, bytes.data());
    if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
      *why = std::string("writing the view: ") + std::strerror(errno);
      return false;
    }
    return true;
  };
  // A float image is read as it is stored; any other in double precision,
  // which holds every 32-bit integer and a 64-bit float exactly.
  return f.bitpix == -32 ? write_blocks<float>(image, means, put, why)
                         : write_blocks<double>(image, means, put, why);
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
