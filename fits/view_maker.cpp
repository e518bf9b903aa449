// A frame's view, made from its block rows.
#include "fits/view_maker.h"

#include <cstring>
#include <new>
#include <optional>

#include "fits/block_rows.h"

namespace fits {

common::Result<View> new_view(const ViewShape& shape) {
  View view;
  view.width = shape.view_width();
  view.height = shape.view_height();
  const std::size_t bytes =
      2 * static_cast<std::size_t>(view.width) * static_cast<std::size_t>(view.height);
  try {
    view.bytes.assign(bytes, 0);
  } catch (const std::bad_alloc&) {
    return common::Error{"its view of " + std::to_string(view.width) + " x " +
                         std::to_string(view.height) + " samples (" + std::to_string(bytes) +
                         " bytes) cannot be held in memory"};
  }
  return view;
}

std::optional<common::Error> fill_view(FitsImage& image, const ViewShape& shape, bool stored,
                                       const Range& range, View& view, ViewMaking* making) {
  const long down = blocked(shape.height, shape.block);
  const int repeat = shape.repeat;
  const std::size_t row_bytes = 2 * static_cast<std::size_t>(view.width);
  PassOptions options;
  if (making != nullptr) {
    options.threads = making->threads;
    options.stop = &making->stop;
    options.on_progress = [making, repeat](long top_rows_done) {
      making->rows_done.store(top_rows_done * repeat, std::memory_order_release);
    };
  }
  const PutBlocks put = [&](long k, long first, std::span<const double> means) {
    // Block row k is shown repeat rows from view row (down - 1 - k) x repeat.
    std::uint8_t* row = &view.bytes[static_cast<std::size_t>(down - 1 - k) * repeat * row_bytes];
    std::uint8_t* out = row + 2 * static_cast<std::size_t>(first) * repeat;
    if (repeat == 1) {
      encode_view_row(means, stored ? nullptr : &range, out);
      return;
    }
    std::vector<std::uint8_t> samples(2 * means.size());
    encode_view_row(means, stored ? nullptr : &range, samples.data());
    std::uint8_t* o = out;
    for (std::size_t c = 0; c < means.size(); ++c) {
      for (int r = 0; r < repeat; ++r) {
        *o++ = samples[2 * c];
        *o++ = samples[2 * c + 1];
      }
    }
    for (int r = 1; r < repeat; ++r) {
      std::memcpy(out + r * row_bytes, out, 2 * means.size() * repeat);
    }
  };
  std::optional<common::Error> failed = block_rows(image, shape.block, stored, put, options);
  if (making != nullptr && !failed) {
    making->rows_done.store(view.height, std::memory_order_release);
  }
  return failed;
}

common::Result<View> make_view(FitsImage& image, const ViewShape& shape, bool stored,
                               const Range& range, ViewMaking* making) {
  common::Result<View> view = new_view(shape);
  if (!view) {
    return view;
  }
  if (const std::optional<common::Error> failed =
          fill_view(image, shape, stored, range, *view, making)) {
    return *failed;
  }
  return view;
}

}  // namespace fits
