// One pass over a frame's rows for its display range, and one for its view.
#include "fits/view_writer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include "fits/rows_ahead.h"

namespace fits {

namespace {

// Whole rows of the image in one read; when that fails, a read a row, so
// that the failure names its row.
template <typename Pixel>
typename RowsAhead<Pixel>::ReadRows read_rows(FitsImage& image) {
  return [&image](long first, long rows, Pixel* out, std::string* why) {
    const long width = image.facts().width;
    if (image.read(0, first, rows * width, true, out, why)) {
      return true;
    }
    for (long y = first; y < first + rows; ++y) {
      if (!image.read(0, y, width, true, out + (y - first) * width, why)) {
        return false;
      }
    }
    return true;
  };
}

// Handles for reading a compressed image's tiles on several threads at
// once: decompressing is most of the work there. Empty for a plain image,
// whose reads are mostly copying and gain nothing from more threads.
std::vector<std::unique_ptr<FitsImage>> decompressing_handles(const FitsImage& image) {
  std::vector<std::unique_ptr<FitsImage>> handles;
  if (!image.facts().tile_compressed) {
    return handles;
  }
  const unsigned threads = std::clamp(std::thread::hardware_concurrency() / 2, 1U, 8U);
  for (unsigned t = 1; t < threads; ++t) {
    std::unique_ptr<FitsImage> other = image.another_handle();
    if (!other) {
      break;
    }
    handles.push_back(std::move(other));
  }
  return handles;
}

// The rows split among the image and the other handles, a band each, read
// at the same time.
template <typename Pixel>
typename RowsAhead<Pixel>::ReadRows read_rows_in_bands(
    FitsImage& image, std::vector<std::unique_ptr<FitsImage>>& others) {
  return [&image, &others](long first, long rows, Pixel* out, std::string* why) {
    const long width = image.facts().width;
    const long bands = static_cast<long>(others.size()) + 1;
    const long band_rows = (rows + bands - 1) / bands;
    std::vector<std::string> whys(static_cast<std::size_t>(bands));
    std::vector<char> ok(static_cast<std::size_t>(bands), 1);
    std::vector<std::thread> threads;
    const auto read_band = [&](long b) {
      const long start = first + b * band_rows;
      const long count = std::min(band_rows, first + rows - start);
      if (count > 0) {
        FitsImage& handle = b == 0 ? image : *others[static_cast<std::size_t>(b - 1)];
        ok[b] = read_rows<Pixel>(handle)(start, count, out + (start - first) * width, &whys[b]);
      }
    };
    for (long b = 1; b < bands; ++b) {
      threads.emplace_back(read_band, b);
    }
    read_band(0);
    for (std::thread& t : threads) {
      t.join();
    }
    for (long b = 0; b < bands; ++b) {
      if (!ok[b]) {
        *why = whys[b];
        return false;
      }
    }
    return true;
  };
}

// Block means of every block row, from the frame's first row up, each
// handed to `put` (with its block row number) as it completes, while the
// rows after it are read.
template <typename Pixel>
bool each_block_row(FitsImage& image, int block,
                    const std::function<bool(long, const std::vector<double>&)>& put,
                    std::string* why) {
  const ImageFacts& f = image.facts();
  BlockMeans means(f.width, block);
  std::vector<std::unique_ptr<FitsImage>> others = decompressing_handles(image);
  // Decompressing threads take bands of several chunks' rows each, so that
  // they spend their time decompressing rather than waiting for each other.
  const long bands = static_cast<long>(others.size()) + 1;
  const long chunk_rows =
      others.empty() ? rows_per_chunk(f.width) : 4 * rows_per_chunk(f.width) * bands;
  RowsAhead<Pixel> rows(
      f.width, f.height, chunk_rows,
      others.empty() ? read_rows<Pixel>(image) : read_rows_in_bands<Pixel>(image, others));
  typename RowsAhead<Pixel>::Chunk chunk;
  long done = 0;
  for (;;) {
    if (!rows.next(&chunk, why)) {
      return false;
    }
    if (chunk.rows == 0) {
      break;
    }
    for (long r = 0; r < chunk.rows;) {
      long taken = 0;
      if (means.add_rows(chunk.pixels + r * f.width, chunk.rows - r, &taken) &&
          !put(done++, means.means())) {
        return false;
      }
      r += taken;
    }
  }
  return !means.finish() || put(done, means.means());
}

// Whether the values are read in single precision: a float image as it is
// stored, and the stored values of a 16-bit one, which single precision
// holds exactly (and sums exactly, eight rows at a time); any other in
// double precision, which holds every 32-bit integer and a 64-bit float.
bool single_precision(const ImageFacts& f, bool stored) {
  return f.bitpix == -32 || (f.bitpix == 16 && stored);
}

bool block_rows(FitsImage& image, int block, bool stored,
                const std::function<bool(long, const std::vector<double>&)>& put,
                std::string* why) {
  return single_precision(image.facts(), stored) ? each_block_row<float>(image, block, put, why)
                                                 : each_block_row<double>(image, block, put, why);
}

// A block mean as a range sample: the rounded stored value the view keeps,
// or the physical mean itself.
double range_sample(double mean, bool stored) {
  return stored && mean == mean ? static_cast<double>(stored_view_sample(mean)) : mean;
}

}  // namespace

bool find_range(FitsImage& image, const ViewShape& shape, bool minmax, bool stored, Range* range,
                std::string* why) {
  const ImageFacts& f = image.facts();
  const int block = shape.block;
  const long across = blocked(f.width, block);
  const long down = blocked(f.height, block);
  if (minmax) {
    MinMax extremes;
    std::vector<double> samples(static_cast<std::size_t>(across));
    const bool read = block_rows(
        image, block, stored,
        [&](long, const std::vector<double>& means) {
          for (long c = 0; c < across; ++c) {
            samples[static_cast<std::size_t>(c)] = range_sample(means[c], stored);
          }
          extremes.add(samples.data(), across);
          return true;
        },
        why);
    *range = extremes.range();
    return read;
  }
  // The grid over the view as it is shown: its row v is block row
  // down - 1 - v, counted from the frame's first row.
  const SampleGrid grid = sample_grid(across, down);
  std::vector<long> block_rows_sampled;
  for (long v : grid.rows) {
    block_rows_sampled.push_back(down - 1 - v);
  }
  std::sort(block_rows_sampled.begin(), block_rows_sampled.end());
  // Each sampled block row read in one call.
  const std::size_t block_pixels = static_cast<std::size_t>(block) * f.width;
  const bool single = single_precision(f, stored);
  std::vector<double> rows(single ? 0 : block_pixels);
  std::vector<float> float_rows(single ? block_pixels : 0);
  std::vector<double> samples;
  samples.reserve(grid.columns.size() * grid.rows.size());
  for (long k : block_rows_sampled) {
    BlockMeans means(f.width, block);
    const long first = k * block;
    const long count = std::min(f.height, first + block) - first;
    const bool read = single ? image.read(0, first, count * f.width, true, float_rows.data(), why)
                             : image.read(0, first, count * f.width, true, rows.data(), why);
    if (!read) {
      return false;
    }
    bool complete = false;
    for (long r = 0; r < count;) {
      long taken = 0;
      complete = single ? means.add_rows(float_rows.data() + r * f.width, count - r, &taken)
                        : means.add_rows(rows.data() + r * f.width, count - r, &taken);
      r += taken;
    }
    if (!complete) {
      means.finish();
    }
    for (long c : grid.columns) {
      samples.push_back(range_sample(means.means()[static_cast<std::size_t>(c)], stored));
    }
  }
  *range = zscale(std::move(samples));
  return true;
}

bool make_view(FitsImage& image, const ViewShape& shape, bool stored, const Range& range,
               View* view, std::string* why) {
  const long across = blocked(shape.width, shape.block);
  const long down = blocked(shape.height, shape.block);
  const int repeat = shape.repeat;
  view->width = shape.view_width();
  view->height = shape.view_height();
  const std::size_t row_bytes = 2 * static_cast<std::size_t>(view->width);
  view->bytes.assign(row_bytes * static_cast<std::size_t>(view->height), 0);
  std::vector<std::uint8_t> samples(2 * static_cast<std::size_t>(across));
  return block_rows(
      image, shape.block, stored,
      [&](long k, const std::vector<double>& means) {
        // Block row k is shown repeat rows from view row (down - 1 - k) x repeat.
        std::uint8_t* first =
            &view->bytes[static_cast<std::size_t>(down - 1 - k) * repeat * row_bytes];
        if (repeat == 1) {
          encode_view_row(means, stored ? nullptr : &range, first);
          return true;
        }
        encode_view_row(means, stored ? nullptr : &range, samples.data());
        std::uint8_t* out = first;
        for (long c = 0; c < across; ++c) {
          for (int r = 0; r < repeat; ++r) {
            *out++ = samples[2 * static_cast<std::size_t>(c)];
            *out++ = samples[2 * static_cast<std::size_t>(c) + 1];
          }
        }
        for (int r = 1; r < repeat; ++r) {
          std::memcpy(first + r * row_bytes, first, row_bytes);
        }
        return true;
      },
      why);
}

std::string view_path_refusal(const std::string& path, int input_fd) {
  struct stat view {};
  if (::stat(path.c_str(), &view) != 0) {
    struct stat link {};
    if (errno == ENOENT && ::lstat(path.c_str(), &link) == 0) {
      return "the view " + path + " is a link to nothing";
    }
    return "";  // a new name; whether it can be made is found on writing
  }
  if (!S_ISREG(view.st_mode)) {
    return "the view " + path + " is not a regular file";
  }
  struct stat input {};
  if (::fstat(input_fd, &input) == 0 && input.st_dev == view.st_dev &&
      input.st_ino == view.st_ino) {
    return "the view " + path + " is the FITS file itself";
  }
  return "";
}

bool write_view_file(const View& view, const std::string& path, std::string* why) {
  // A link is followed: the view goes where it points, the link stays.
  std::string target = path;
  char resolved[PATH_MAX];
  struct stat link {};
  if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    if (::realpath(path.c_str(), resolved) == nullptr) {
      *why = "cannot write the view " + path + ": " + std::strerror(errno);
      return false;
    }
    target = resolved;
  }
  sigset_t held;
  sigset_t before;
  sigemptyset(&held);
  // SIGXFSZ too: a write past the file size limit then fails with EFBIG,
  // and the partial file is removed, where the signal would end the run and
  // leave it behind.
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) {
    sigaddset(&held, sig);
  }
  ::sigprocmask(SIG_BLOCK, &held, &before);
  std::string partial = target + ".XXXXXX";
  const int fd = ::mkstemp(partial.data());
  bool ok = fd >= 0;
  if (!ok) {
    *why = "cannot write the view " + path + ": " + std::strerror(errno);
  } else {
    // mkstemp makes the file private; the view is an ordinary file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    const std::uint8_t* bytes = view.bytes.data();
    std::size_t left = view.bytes.size();
    while (ok && left > 0) {
      const ssize_t n = ::write(fd, bytes, left);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        *why = std::string("writing the view: ") + std::strerror(n < 0 ? errno : ENOSPC);
        ok = false;
        break;
      }
      bytes += n;
      left -= static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 && ok) {
      *why = std::string("writing the view: ") + std::strerror(errno);
      ok = false;
    }
    if (ok && std::rename(partial.c_str(), target.c_str()) != 0) {
      *why = "cannot write the view " + path + ": " + std::strerror(errno);
      ok = false;
    }
    if (!ok) {
      ::unlink(partial.c_str());
    }
  }
  // The SIGXFSZ of a write that failed is taken here: the failure is
  // reported as it is, and the signal would end the run once let through.
  if (!ok && sigismember(&before, SIGXFSZ) == 0) {
    sigset_t file_size;
    sigemptyset(&file_size);
    sigaddset(&file_size, SIGXFSZ);
    const timespec now{};
    while (::sigtimedwait(&file_size, nullptr, &now) == SIGXFSZ) {
    }
  }
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  return ok;
}

}  // namespace fits
