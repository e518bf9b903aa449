// A frame's view, made from its block rows.
#include "fits/view_maker.h"

#include <cstring>
#include <functional>
#include <new>
#include <optional>

#include "fits/block_rows.h"

namespace fits {

common::Result<View> new_view(const ViewShape& shape) {
  View view;
  view.width = shape.view_width();
  view.height = shape.view_height();
  // Two bytes a sample, each side converted to size_t before the product is taken. A view of 1000
  // x 500 samples needs 1,000,000 bytes.
  const std::size_t bytes =
      2 * static_cast<std::size_t>(view.width) * static_cast<std::size_t>(view.height);
  // Memory running out becomes an Error that names the size, so the caller gets a reason to show
  // rather than a bad_alloc.
  try {
    view.bytes.assign(bytes, 0);
  } catch (const std::bad_alloc&) {
    return common::Error{"its view of " + std::to_string(view.width) + " x " +
                         std::to_string(view.height) + " samples (" + std::to_string(bytes) +
                         " bytes) cannot be held in memory"};
  }
  return view;
}

namespace {

// Fills a view, each row of means put by `encode`.
using Encode = std::function<void(std::span<const double> means, std::uint8_t* out)>;

// Both fill_view overloads end here and differ only in `encode`. The view must come from new_view
// with the same shape: the offsets below are worked out from the shape and view.width, and nothing
// checks them against the size of the bytes.
std::optional<common::Error> fill_encoded(FitsImage& image, const ViewShape& shape, bool stored,
                                          const Encode& encode, View& view, ViewMaking* making) {
  const long down = blocked(shape.height, shape.block);
  const int repeat = shape.repeat;
  const std::size_t row_bytes = 2 * static_cast<std::size_t>(view.width);
  PassOptions options;
  if (making != nullptr) {
    options.threads = making->threads;
    options.stop = &making->stop;
    // Progress arrives in block rows and is kept in view rows: 10 done with a repeat of 3 is
    // stored as 30.
    options.on_progress = [making, repeat](long top_rows_done) {
      making->rows_done.store(top_rows_done * repeat, std::memory_order_release);
    };
  }
  // With down = 4 and repeat = 2, block row 3 fills view rows 0 and 1, and block row 0 fills rows
  // 6 and 7.
  const PutBlocks put = [&](long k, long first, std::span<const double> means) {
    // Block row k is shown repeat rows from view row (down - 1 - k) x repeat.
    std::uint8_t* row = &view.bytes[static_cast<std::size_t>(down - 1 - k) * repeat * row_bytes];
    // The means may begin partway along the block row: `first` = 10 with a repeat of 3 starts at
    // byte 60 of the view row.
    std::uint8_t* out = row + 2 * static_cast<std::size_t>(first) * repeat;
    if (repeat == 1) {
      encode(means, out);
      return;
    }
    // The buffer belongs to this call, so calls on different threads share no scratch space.
    std::vector<std::uint8_t> samples(2 * means.size());
    encode(means, samples.data());
    std::uint8_t* o = out;
    for (std::size_t c = 0; c < means.size(); ++c) {
      for (int r = 0; r < repeat; ++r) {
        *o++ = samples[2 * c];
        *o++ = samples[2 * c + 1];
      }
    }
    // Only the stretch these means cover is copied down, which leaves the columns beside it alone.
    for (int r = 1; r < repeat; ++r) {
      std::memcpy(out + r * row_bytes, out, 2 * means.size() * repeat);
    }
  };
  std::optional<common::Error> failed = block_rows(image, shape.block, stored, put, options);
  // After a failure or a stop the count stays where progress left it, so it claims no row that was
  // not reported done.
  if (making != nullptr && !failed) {
    making->rows_done.store(view.height, std::memory_order_release);
  }
  return failed;
}

}  // namespace

std::optional<common::Error> fill_view(FitsImage& image, const ViewShape& shape, bool stored,
                                       const Range& range, View& view, ViewMaking* making) {
  // A null range tells the encoder to keep the stored values as they are; `range` is then ignored.
  const Range* mapped = stored ? nullptr : &range;
  return fill_encoded(
      image, shape, stored,
      [mapped](std::span<const double> means, std::uint8_t* out) {
        encode_view_row(means, mapped, out);
      },
      view, making);
}

std::optional<common::Error> fill_view(FitsImage& image, const ViewShape& shape,
                                       const ScaleMap& map, View& view, ViewMaking* making) {
  if (map.scale == Scale::kLinear) {
    return fill_view(image, shape, false, map.range, view, making);
  }
  return fill_encoded(
      image, shape, false,
      [&map](std::span<const double> means, std::uint8_t* out) {
        encode_scaled_row(means, map, out);
      },
      view, making);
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

common::Result<View> make_view(FitsImage& image, const ViewShape& shape, const ScaleMap& map,
                               ViewMaking* making) {
  common::Result<View> view = new_view(shape);
  if (!view) {
    return view;
  }
  // A view only partly filled is dropped here, and the caller gets the error alone.
  if (const std::optional<common::Error> failed = fill_view(image, shape, map, *view, making)) {
    return *failed;
  }
  return view;
}

common::Result<View> make_planned_view(FitsImage& image, const ShowPlan& plan, const ScaleMap& map,
                                       ViewMaking* making) {
  if (!plan.mapped) {
    image.use_values(Values::kStored);
    return make_view(image, plan.shape, true, map.range, making);
  }
  // The image's values are set before the reads in make_view, and stay set this way after the
  // return.
  image.use_values(Values::kPhysical);
  if (!plan.stored) {
    return make_view(image, plan.shape, map, making);
  }
  // Declared in this scope so that what physical_map puts in it lives until make_view has finished
  // with the map.
  Equalisation converted;
  const ScaleMap physical =
      physical_map(map, image.facts().bscale, image.facts().bzero, &converted);
  return make_view(image, plan.shape, physical, making);
}

Range physical_range(const FitsImage& image, const ShowPlan& plan, const Range& range) {
  if (!plan.stored) {
    return range;
  }
  // Only the range is wanted, so a linear map without an equalisation carries it through the
  // conversion.
  return physical_map(ScaleMap{Scale::kLinear, range, nullptr}, image.facts().bscale,
                      image.facts().bzero, nullptr)
      .range;
}

}  // namespace fits
