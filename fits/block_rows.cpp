// Block rows of a frame, read in bands of rows on every core, a CFITSIO
// handle a thread.
#include "fits/block_rows.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "fits/view.h"

namespace fits {

namespace {

// Pixels a read call at most: CFITSIO reads several rows a call faster than
// a row at a time, and a thread's buffer stays small.
constexpr long kChunkPixels = 16L * 1024;
// Columns whose sums a thread holds at most: a wider frame is read in
// stripes of whole blocks (or, tile-compressed, summed a row at a time).
constexpr long kSummedColumns = 8192;
// Pixels a thread is worth: below that, starting it costs more than it saves.
constexpr long long kPixelsPerThread = 1LL << 20;
// What the decompressing threads' CFITSIO handles may hold of tiles
// between them, a decompressed tile and its cached copy each.
constexpr long long kTileBudgetBytes = 32LL << 20;

// How the frame is cut into units of work: bands of block rows (a whole
// number of tile rows, for a compressed frame, so that a tile is seldom
// decompressed twice), each across in stripes of whole blocks.
struct Layout {
  long width = 0;
  long height = 0;
  int block = 1;
  long down = 0;           // block rows
  long across = 0;         // blocks in a block row
  long stripe_blocks = 0;  // blocks in a stripe
  long stripes = 1;
  long band_rows = 1;  // block rows in a band
  // Sums held a block, a row at a time: a compressed frame too wide to
  // hold its column sums, whose tiles span the width.
  bool row_first = false;
};

Layout layout_of(const ImageFacts& f, int block) {
  Layout l;
  l.width = f.width;
  l.height = f.height;
  l.block = block;
  l.down = blocked(f.height, block);
  l.across = blocked(f.width, block);
  l.stripe_blocks = l.across;
  if (f.tile_compressed) {
    l.band_rows = std::max(1L, blocked(std::max(1L, f.tile_height), block));
    l.row_first = f.width > kSummedColumns;
  } else if (f.width > kSummedColumns) {
    l.stripe_blocks = std::max(1L, kSummedColumns / block);
    l.stripes = blocked(l.across, static_cast<int>(l.stripe_blocks));
  }
  return l;
}

// The block sums of one stripe of a block row, a row of pixels at a time:
// each block's pixels added in order into eight lanes by their place in
// the block, the lanes added at the end, NaN left out. For a tile-compressed
// frame too wide to keep its column sums: the bits depend on the frame's
// pixels alone.
class RowFirstSums {
 public:
  RowFirstSums(long width, int block)
      : width_(width),
        block_(block),
        lanes_(8 * static_cast<std::size_t>(blocked(width, block))),
        missing_(static_cast<std::size_t>(blocked(width, block))),
        means_(missing_.size()) {}
  // `count` pixels from column x, x and count whole blocks (or to the edge).
  template <typename Pixel>
  void add(long x, const Pixel* pixels, long count) {
    for (long start = 0; start < count; start += block_) {
      const long n = std::min<long>(block_, count - start);
      const auto b = static_cast<std::size_t>((x + start) / block_);
      double* lane = &lanes_[8 * b];
      std::int32_t missing = 0;
      const Pixel* p = pixels + start;
      for (long i = 0; i < n; ++i) {
        const double v = static_cast<double>(p[i]);
        // cppcheck-suppress duplicateExpression ; NaN is the one value unequal to itself
        const bool nan = v != v;
        lane[i % 8] += nan ? 0.0 : v;
        missing += nan ? 1 : 0;
      }
      missing_[b] += missing;
    }
  }
  // The means of the rows added, the sums cleared for the next block row.
  const std::vector<double>& finish(long rows) {
    const long whole = width_ / block_;
    for (std::size_t b = 0; b < means_.size(); ++b) {
      double total = 0.0;
      for (int i = 0; i < 8; ++i) {
        total += lanes_[8 * b + static_cast<std::size_t>(i)];
      }
      const long columns = static_cast<long>(b) < whole ? block_ : width_ - whole * block_;
      means_[b] = total / (static_cast<double>(columns) * static_cast<double>(rows) - missing_[b]);
    }
    std::fill(lanes_.begin(), lanes_.end(), 0.0);
    std::fill(missing_.begin(), missing_.end(), 0);
    return means_;
  }

 private:
  long width_;
  int block_;
  std::vector<double> lanes_;
  std::vector<std::int32_t> missing_;
  std::vector<double> means_;
};

// What the threads share: the units of work handed out in order from the
// frame's top, the first failure, and the bands done for the progress.
struct Pass {
  Layout layout;
  const PutBlocks* put = nullptr;
  const std::atomic<bool>* stop = nullptr;
  const std::function<void(long)>* on_progress = nullptr;
  std::vector<long> bands;   // band numbers, from the top down
  std::vector<char> chosen;  // per block row, when only some are read
  std::atomic<long> next_unit{0};
  std::atomic<bool> failed{false};
  std::mutex mutex;
  long failed_unit = -1;
  std::string why;
  std::vector<long> stripes_done;  // per band
  long bands_published = 0;

  long units() const { return static_cast<long>(bands.size()) * layout.stripes; }
  bool stopping() const {
    return failed.load(std::memory_order_relaxed) ||
           (stop != nullptr && stop->load(std::memory_order_relaxed));
  }
  void fail(long unit, const std::string& reason) {
    const std::lock_guard<std::mutex> lock(mutex);
    if (failed_unit < 0 || unit < failed_unit) {
      failed_unit = unit;
      why = reason;
    }
    failed.store(true, std::memory_order_relaxed);
  }
  // A unit done: the bands done from the top published once whole.
  void done(long band_index) {
    if (!*on_progress) {
      return;
    }
    const std::lock_guard<std::mutex> lock(mutex);
    ++stripes_done[static_cast<std::size_t>(band_index)];
    long published = bands_published;
    while (published < static_cast<long>(bands.size()) &&
           stripes_done[static_cast<std::size_t>(published)] == layout.stripes) {
      ++published;
    }
    if (published > bands_published) {
      bands_published = published;
      const long lowest = bands[static_cast<std::size_t>(published - 1)] * layout.band_rows;
      (*on_progress)(layout.down - lowest);
    }
  }
};

// One thread's reads and sums, through its own handle.
template <typename Pixel>
class Worker {
 public:
  Worker(Pass& pass, FitsImage& image) : pass_(pass), image_(image) {}

  void run() {
    for (;;) {
      if (pass_.stopping()) {
        return;
      }
      const long unit = pass_.next_unit.fetch_add(1, std::memory_order_relaxed);
      if (unit >= pass_.units()) {
        return;
      }
      std::string why;
      bool ok = false;
      try {
        ok = unit_done(unit, &why);
      } catch (const std::bad_alloc&) {
        why = "not enough memory to read it";
      }
      if (!ok) {
        if (!why.empty()) {
          pass_.fail(unit, why);
        }
        return;
      }
      pass_.done(unit / pass_.layout.stripes);
    }
  }

 private:
  // The unit's block rows, top first; false when a read failed (saying
  // why) or the pass is stopping (saying nothing).
  bool unit_done(long unit, std::string* why) {
    const Layout& l = pass_.layout;
    const long band = pass_.bands[static_cast<std::size_t>(unit / l.stripes)];
    const long stripe = unit % l.stripes;
    const long first_block = stripe * l.stripe_blocks;
    const long x0 = first_block * l.block;
    const long x1 = std::min(l.width, x0 + l.stripe_blocks * l.block);
    const long top = std::min(l.down, (band + 1) * l.band_rows);
    for (long k = band * l.band_rows; k < top; ++k) {
      if (!pass_.chosen.empty() && pass_.chosen[static_cast<std::size_t>(k)] == 0) {
        continue;
      }
      const std::vector<double>* means =
          l.row_first ? row_first_means(k, x0, x1, why) : column_means(k, x0, x1, why);
      if (means == nullptr) {
        return false;
      }
      (*pass_.put)(k, first_block, std::span<const double>(*means));
    }
    return true;
  }

  // Rows y .. y + rows - 1, columns x0 .. x1 - 1, one after the other into
  // the buffer: in one call when they are whole rows; a row a call when
  // that fails, so that the failure names its row.
  bool read(long y, long rows, long x0, long x1, std::string* why) {
    const long n = x1 - x0;
    buffer_.resize(static_cast<std::size_t>(rows * n));
    if (n == pass_.layout.width && rows > 1 &&
        image_.read(0, y, rows * n, true, buffer_.data(), why)) {
      return true;
    }
    for (long r = 0; r < rows; ++r) {
      if (pass_.stopping()) {
        return false;
      }
      if (!image_.read(x0, y + r, n, true, buffer_.data() + r * n, why)) {
        return false;
      }
    }
    return true;
  }

  const std::vector<double>* column_means(long k, long x0, long x1, std::string* why) {
    const Layout& l = pass_.layout;
    const long n = x1 - x0;
    if (!means_ || means_width_ != n) {
      means_ = std::make_unique<BlockMeans>(n, l.block);
      means_width_ = n;
    }
    const long y0 = k * l.block;
    const long y1 = std::min(l.height, y0 + l.block);
    const long chunk = std::max(1L, kChunkPixels / n);
    bool complete = false;
    for (long y = y0; y < y1; y += chunk) {
      if (pass_.stopping()) {
        return nullptr;
      }
      const long rows = std::min(chunk, y1 - y);
      if (!read(y, rows, x0, x1, why)) {
        return nullptr;
      }
      for (long r = 0; r < rows;) {
        long taken = 0;
        complete = means_->add_rows(buffer_.data() + r * n, rows - r, &taken);
        r += taken;
      }
    }
    if (!complete) {
      means_->finish();
    }
    return &means_->means();
  }

  const std::vector<double>* row_first_means(long k, long x0, long x1, std::string* why) {
    const Layout& l = pass_.layout;
    if (!row_sums_ || row_sums_width_ != x1 - x0) {
      row_sums_ = std::make_unique<RowFirstSums>(x1 - x0, l.block);
      row_sums_width_ = x1 - x0;
    }
    const long piece = std::max(1L, kChunkPixels / l.block) * l.block;
    const long y0 = k * l.block;
    const long y1 = std::min(l.height, y0 + l.block);
    for (long y = y0; y < y1; ++y) {
      for (long x = x0; x < x1; x += piece) {
        if (pass_.stopping()) {
          return nullptr;
        }
        const long n = std::min(piece, x1 - x);
        buffer_.resize(static_cast<std::size_t>(n));
        if (!image_.read(x, y, n, true, buffer_.data(), why)) {
          return nullptr;
        }
        row_sums_->add(x - x0, buffer_.data(), n);
      }
    }
    return &row_sums_->finish(y1 - y0);
  }

  Pass& pass_;
  FitsImage& image_;
  std::vector<Pixel> buffer_;
  std::unique_ptr<BlockMeans> means_;
  long means_width_ = 0;
  std::unique_ptr<RowFirstSums> row_sums_;
  long row_sums_width_ = 0;
};

// The threads a pass takes: as asked, or one a core; no more than it has
// units or than its pixels are worth, and for a compressed frame no more
// than its tiles allow.
unsigned threads_for(const Pass& pass, const ImageFacts& f, unsigned asked) {
  long long n = asked != 0 ? asked : std::max(1U, std::thread::hardware_concurrency());
  const long long rows = pass.chosen.empty() ? pass.layout.height
                                             : static_cast<long long>(pass.bands.size()) *
                                                   pass.layout.band_rows * pass.layout.block;
  const long long pixels = rows * pass.layout.width;
  if (asked == 0) {
    n = std::min(n, std::max(1LL, pixels / kPixelsPerThread));
  }
  n = std::min<long long>(n, std::max(1L, pass.units()));
  if (f.tile_compressed) {
    const long long tile_bytes = 2LL * 8 * std::max(1L, f.tile_width) * std::max(1L, f.tile_height);
    n = std::min(n, std::max(1LL, kTileBudgetBytes / tile_bytes));
  }
  return static_cast<unsigned>(n);
}

template <typename Pixel>
std::optional<common::Error> run_pass(FitsImage& image, Pass& pass, unsigned asked) {
  const unsigned wanted = threads_for(pass, image.facts(), asked);
  // Each thread opens its own handle, so that the opening too is done at
  // the same time; one that cannot leaves the work to the others.
  const auto work_apart = [&pass, &image] {
    try {
      const std::unique_ptr<FitsImage> other = image.another_handle();
      if (other) {
        Worker<Pixel>(pass, *other).run();
      }
    } catch (const std::bad_alloc&) {
      // Too little memory for another handle: the others go on.
    }
  };
  std::vector<std::thread> threads;
  for (unsigned t = 1; t < wanted; ++t) {
    try {
      threads.emplace_back(work_apart);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: those started share the work
    }
  }
  Worker<Pixel>(pass, image).run();
  for (std::thread& t : threads) {
    t.join();
  }
  if (pass.failed_unit >= 0) {
    return common::Error{pass.why};
  }
  if (pass.stop != nullptr && pass.stop->load()) {
    return common::Error{kStoppedWhy};
  }
  return std::nullopt;
}

}  // namespace

bool single_precision(const ImageFacts& f, bool stored) {
  return f.bitpix == -32 || (f.bitpix == 16 && stored);
}

std::optional<common::Error> block_rows(FitsImage& image, int block, bool stored,
                                        const PutBlocks& put, const PassOptions& options) {
  const ImageFacts& f = image.facts();
  if (f.tile_compressed) {
    const long long claimed = static_cast<long long>(f.width) * f.height * (std::abs(f.bitpix) / 8);
    if (claimed / kMaxTileExpansion > f.data_bytes) {
      return common::Error{"its tiles claim " + std::to_string(claimed) +
                           " bytes of pixels, more than " + std::to_string(kMaxTileExpansion) +
                           " times the " + std::to_string(f.data_bytes) +
                           " bytes they are stored in: decompress it first (funpack)"};
    }
  }
  try {
    Pass pass;
    pass.layout = layout_of(f, block);
    pass.put = &put;
    pass.stop = options.stop;
    pass.on_progress = &options.on_progress;
    const Layout& l = pass.layout;
    const long band_count = blocked(l.down, static_cast<int>(l.band_rows));
    if (options.only != nullptr) {
      pass.chosen.assign(static_cast<std::size_t>(l.down), 0);
      for (const long k : *options.only) {
        if (k >= 0 && k < l.down) {
          pass.chosen[static_cast<std::size_t>(k)] = 1;
        }
      }
    }
    for (long b = band_count - 1; b >= 0; --b) {
      const long top = std::min(l.down, (b + 1) * l.band_rows);
      const bool wanted =
          pass.chosen.empty() || std::any_of(pass.chosen.begin() + b * l.band_rows,
                                             pass.chosen.begin() + top, [](char c) { return c; });
      if (wanted) {
        pass.bands.push_back(b);
      }
    }
    pass.stripes_done.assign(pass.bands.size(), 0);
    return single_precision(f, stored) ? run_pass<float>(image, pass, options.threads)
                                       : run_pass<double>(image, pass, options.threads);
  } catch (const std::bad_alloc&) {
    return common::Error{"not enough memory to read it"};
  }
}

}  // namespace fits
