// A frame's view, made from its block rows; its first picture, from one
// row of each.
#include "fits/view_maker.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "fits/block_rows.h"

namespace fits {

namespace {

// Turns block rows of means into view rows of the shape: encoded, each
// sample repeated `repeat` times across and each row `repeat` times down.
class ViewRows {
 public:
  ViewRows(const ViewShape& shape, bool stored, const Range& range)
      : across_(blocked(shape.width, shape.block)),
        down_(blocked(shape.height, shape.block)),
        repeat_(shape.repeat),
        mapped_(stored ? nullptr : &range),
        row_bytes_(2 * static_cast<std::size_t>(shape.view_width())),
        rows_(row_bytes_ * static_cast<std::size_t>(repeat_)),
        samples_(2 * static_cast<std::size_t>(across_)) {}

  // Block row k (from the frame's first row) to `put`, as view rows from
  // (down - 1 - k) x repeat.
  void put(long k, const std::vector<double>& means, const PutViewRows& to) {
    std::uint8_t* first = rows_.data();
    if (repeat_ == 1) {
      encode_view_row(means, mapped_, first);
    } else {
      encode_view_row(means, mapped_, samples_.data());
      std::uint8_t* out = first;
      for (long c = 0; c < across_; ++c) {
        for (int r = 0; r < repeat_; ++r) {
          *out++ = samples_[2 * static_cast<std::size_t>(c)];
          *out++ = samples_[2 * static_cast<std::size_t>(c) + 1];
        }
      }
      for (int r = 1; r < repeat_; ++r) {
        std::memcpy(first + r * row_bytes_, first, row_bytes_);
      }
    }
    to((down_ - 1 - k) * repeat_, repeat_, first);
  }

 private:
  long across_;
  long down_;
  int repeat_;
  const Range* mapped_;
  std::size_t row_bytes_;
  std::vector<std::uint8_t> rows_;
  std::vector<std::uint8_t> samples_;
};

// The first picture's block rows k = first, first + step, ..., each from
// its middle row, read through `image`.
template <typename Pixel>
bool picture_rows(FitsImage& image, const ViewShape& shape, bool stored, const Range& range,
                  long first, long step, const PutViewRows& put, const std::atomic<bool>* stop,
                  std::string* why) {
  const ImageFacts& f = image.facts();
  const long down = blocked(f.height, shape.block);
  std::vector<Pixel> row(static_cast<std::size_t>(f.width));
  ViewRows rows(shape, stored, range);
  for (long k = first; k < down; k += step) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
      *why = kStopped;
      return false;
    }
    const long top = k * shape.block;
    const long y = top + (std::min(f.height, top + shape.block) - top) / 2;
    if (!image.read(0, y, f.width, true, row.data(), why)) {
      return false;
    }
    BlockMeans means(f.width, shape.block);
    if (!means.add_row(row.data())) {
      means.finish();
    }
    rows.put(k, means.means(), put);
  }
  return true;
}

}  // namespace

std::optional<common::Error> make_view_rows(FitsImage& image, const ViewShape& shape, bool stored,
                                            const Range& range, const PutViewRows& put,
                                            ViewProgress* progress) {
  ViewRows rows(shape, stored, range);
  return block_rows(
      image, shape.block, stored,
      [&](long k, const std::vector<double>& means) {
        rows.put(k, means, put);
        if (progress != nullptr) {
          progress->rows_done.store(k + 1, std::memory_order_release);
        }
      },
      progress != nullptr ? &progress->stop : nullptr);
}

common::Result<View> make_view(FitsImage& image, const ViewShape& shape, bool stored,
                               const Range& range, ViewProgress* progress) {
  View view;
  view.width = shape.view_width();
  view.height = shape.view_height();
  const std::size_t row_bytes = 2 * static_cast<std::size_t>(view.width);
  view.bytes.assign(row_bytes * static_cast<std::size_t>(view.height), 0);
  const std::optional<common::Error> failed = make_view_rows(
      image, shape, stored, range,
      [&](long first, long count, const std::uint8_t* bytes) {
        std::memcpy(&view.bytes[static_cast<std::size_t>(first) * row_bytes], bytes,
                    row_bytes * static_cast<std::size_t>(count));
      },
      progress);
  if (failed) {
    return *failed;
  }
  return view;
}

std::optional<common::Error> make_first_picture(FitsImage& image, const ViewShape& shape,
                                                bool stored, const Range& range,
                                                const PutViewRows& put, unsigned threads,
                                                const std::atomic<bool>* stop) {
  std::vector<std::unique_ptr<FitsImage>> others;
  for (unsigned t = 1; t < threads; ++t) {
    std::unique_ptr<FitsImage> other = image.another_handle();
    if (!other) {
      break;
    }
    others.push_back(std::move(other));
  }
  const long step = static_cast<long>(others.size()) + 1;
  std::vector<std::string> whys(static_cast<std::size_t>(step));
  std::vector<char> ok(static_cast<std::size_t>(step), 1);
  const bool single = single_precision(image.facts(), stored);
  const auto read_share = [&](long t) {
    FitsImage& handle = t == 0 ? image : *others[static_cast<std::size_t>(t - 1)];
    std::string* why = &whys[static_cast<std::size_t>(t)];
    ok[static_cast<std::size_t>(t)] =
        single ? picture_rows<float>(handle, shape, stored, range, t, step, put, stop, why)
               : picture_rows<double>(handle, shape, stored, range, t, step, put, stop, why);
  };
  std::vector<std::thread> running;
  for (long t = 1; t < step; ++t) {
    running.emplace_back(read_share, t);
  }
  read_share(0);
  for (std::thread& t : running) {
    t.join();
  }
  for (long t = 0; t < step; ++t) {
    if (ok[static_cast<std::size_t>(t)] == 0) {
      return common::Error{whys[static_cast<std::size_t>(t)]};
    }
  }
  return std::nullopt;
}

}  // namespace fits
