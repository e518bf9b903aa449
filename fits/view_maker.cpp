// A frame's view, made from its block rows; its first picture, from one
// row of some of them.
#include "fits/view_maker.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <thread>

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

namespace {

// Fills a view, each row of means put by `encode`.
using Encode = std::function<void(std::span<const double> means, std::uint8_t* out)>;

std::optional<common::Error> fill_encoded(FitsImage& image, const ViewShape& shape, bool stored,
                                          const Encode& encode, View& view, ViewMaking* making) {
  const long down = blocked(shape.height, shape.block);
  const int repeat = shape.repeat;
  const std::size_t row_bytes = 2 * static_cast<std::size_t>(view.width);
  PassOptions options;
  if (making != nullptr) {
    options.threads = making->threads;
    options.stop = &making->stop;
    options.on_progress = [making, repeat](long top_rows_done) {
      making->rows_done.store(top_rows_done * repeat, std::memory_order_release);
      if (making->on_rows) {
        making->on_rows();
      }
    };
  }
  const PutBlocks put = [&](long k, long first, std::span<const double> means) {
    // Block row k is shown repeat rows from view row (down - 1 - k) x repeat.
    std::uint8_t* row = &view.bytes[static_cast<std::size_t>(down - 1 - k) * repeat * row_bytes];
    std::uint8_t* out = row + 2 * static_cast<std::size_t>(first) * repeat;
    if (repeat == 1) {
      encode(means, out);
      return;
    }
    std::vector<std::uint8_t> samples(2 * means.size());
    encode(means, samples.data());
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
    if (making->on_rows) {
      making->on_rows();
    }
  }
  return failed;
}

}  // namespace

std::optional<common::Error> fill_view(FitsImage& image, const ViewShape& shape, bool stored,
                                       const Range& range, View& view, ViewMaking* making) {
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
  if (const std::optional<common::Error> failed = fill_view(image, shape, map, *view, making)) {
    return *failed;
  }
  return view;
}

PlannedRows planned_rows(FitsImage& image, const ShowPlan& plan, Scale scale, const Range& range,
                         std::shared_ptr<const Equalisation> equalisation) {
  PlannedRows rows;
  if (!plan.mapped) {
    image.use_values(Values::kStored);
    rows.map = ScaleMap{Scale::kLinear, range, nullptr};
    return rows;
  }
  image.use_values(Values::kPhysical);
  rows.stored = false;
  const ScaleMap map{scale, range, equalisation.get()};
  if (!plan.stored) {
    rows.map = map;
    rows.equalisation = std::move(equalisation);
    return rows;
  }
  auto converted = std::make_shared<Equalisation>();
  rows.map = physical_map(map, image.facts().bscale, image.facts().bzero, converted.get());
  rows.equalisation = std::move(converted);
  return rows;
}

void encode_planned_row(std::span<const double> means, const PlannedRows& rows, std::uint8_t* out) {
  if (rows.stored) {
    encode_view_row(means, nullptr, out);
  } else if (rows.map.scale == Scale::kLinear) {
    encode_view_row(means, &rows.map.range, out);
  } else {
    encode_scaled_row(means, rows.map, out);
  }
}

std::optional<common::Error> fill_view(FitsImage& image, const ViewShape& shape,
                                       const PlannedRows& rows, View& view, ViewMaking* making) {
  return fill_encoded(
      image, shape, rows.stored,
      [&rows](std::span<const double> means, std::uint8_t* out) {
        encode_planned_row(means, rows, out);
      },
      view, making);
}

common::Result<View> make_planned_view(FitsImage& image, const ShowPlan& plan, const ScaleMap& map,
                                       ViewMaking* making) {
  // The map's equalisation is the caller's, alive through the making.
  const std::shared_ptr<const Equalisation> held(std::shared_ptr<void>(), map.equalisation);
  const PlannedRows rows = planned_rows(image, plan, map.scale, map.range, held);
  common::Result<View> view = new_view(plan.shape);
  if (!view) {
    return view;
  }
  if (const std::optional<common::Error> failed =
          fill_view(image, plan.shape, rows, *view, making)) {
    return *failed;
  }
  return view;
}

Range physical_range(const FitsImage& image, const ShowPlan& plan, const Range& range) {
  if (!plan.stored) {
    return range;
  }
  return physical_map(ScaleMap{Scale::kLinear, range, nullptr}, image.facts().bscale,
                      image.facts().bzero, nullptr)
      .range;
}

namespace {

// The first picture's rows m = first, first + step, ..., each from the
// middle row of the block row it shows, read through `image`.
template <typename Pixel>
bool picture_rows(FitsImage& image, const ViewShape& shape, const PlannedRows& rows, long every,
                  long first, long step, const PutPictureRow& put, const std::atomic<bool>* stop,
                  std::string* why) {
  const ImageFacts& f = image.facts();
  const long down = blocked(f.height, shape.block);
  std::vector<Pixel> row(static_cast<std::size_t>(f.width));
  std::vector<std::uint8_t> bytes(2 * static_cast<std::size_t>(blocked(f.width, shape.block)));
  for (long m = first; m * every < down; m += step) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
      *why = kStoppedWhy;
      return false;
    }
    const long k = down - 1 - m * every;  // view row m x every, from the frame's first row
    const long top = k * shape.block;
    const long y = top + (std::min(f.height, top + shape.block) - top) / 2;
    if (!image.read(0, y, f.width, true, row.data(), why)) {
      return false;
    }
    BlockMeans means(f.width, shape.block);
    if (!means.add_row(row.data())) {
      means.finish();
    }
    encode_planned_row(means.means(), rows, bytes.data());
    put(m, bytes.data());
  }
  return true;
}

}  // namespace

std::optional<common::Error> make_first_picture(FitsImage& image, const ViewShape& shape,
                                                const PlannedRows& rows, long every,
                                                const PutPictureRow& put, unsigned threads,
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
  const bool single = single_precision(image.facts(), rows.stored);
  const auto read_share = [&](long t) {
    FitsImage& handle = t == 0 ? image : *others[static_cast<std::size_t>(t - 1)];
    std::string* why = &whys[static_cast<std::size_t>(t)];
    const bool read =
        single ? picture_rows<float>(handle, shape, rows, every, t, step, put, stop, why)
               : picture_rows<double>(handle, shape, rows, every, t, step, put, stop, why);
    ok[static_cast<std::size_t>(t)] = read ? 1 : 0;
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

std::optional<common::Error> make_first_picture(FitsImage& image, const ViewShape& shape,
                                                bool stored, const Range& range, long every,
                                                const PutPictureRow& put, unsigned threads,
                                                const std::atomic<bool>* stop) {
  return make_first_picture(image, shape, linear_rows(stored, range), every, put, threads, stop);
}

}  // namespace fits
