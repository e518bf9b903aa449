// Block rows of a frame, its rows read ahead and, for a compressed image,
// in bands on several threads.
#include "fits/block_rows.h"

#include <algorithm>
#include <memory>
#include <string>
#include <thread>

#include "fits/rows_ahead.h"
#include "fits/view.h"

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
bool each_block_row(FitsImage& image, int block, const PutBlockRow& put, std::string* why) {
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
      if (means.add_rows(chunk.pixels + r * f.width, chunk.rows - r, &taken)) {
        put(done++, means.means());
      }
      r += taken;
    }
  }
  if (means.finish()) {
    put(done, means.means());
  }
  return true;
}

}  // namespace

bool single_precision(const ImageFacts& f, bool stored) {
  return f.bitpix == -32 || (f.bitpix == 16 && stored);
}

std::optional<common::Error> block_rows(FitsImage& image, int block, bool stored,
                                        const PutBlockRow& put) {
  std::string why;
  const bool done = single_precision(image.facts(), stored)
                        ? each_block_row<float>(image, block, put, &why)
                        : each_block_row<double>(image, block, put, &why);
  if (done) {
    return std::nullopt;
  }
  return common::Error{why};
}

}  // namespace fits
