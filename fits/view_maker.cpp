// A frame's view, made from its block rows.
#include "fits/view_maker.h"

#include <cstring>
#include <optional>

#include "fits/block_rows.h"

namespace fits {

common::Result<View> make_view(FitsImage& image, const ViewShape& shape, bool stored,
                               const Range& range) {
  const long across = blocked(shape.width, shape.block);
  const long down = blocked(shape.height, shape.block);
  const int repeat = shape.repeat;
  View view;
  view.width = shape.view_width();
  view.height = shape.view_height();
  const std::size_t row_bytes = 2 * static_cast<std::size_t>(view.width);
  view.bytes.assign(row_bytes * static_cast<std::size_t>(view.height), 0);
  std::vector<std::uint8_t> samples(2 * static_cast<std::size_t>(across));
  const std::optional<common::Error> failed =
      block_rows(image, shape.block, stored, [&](long k, const std::vector<double>& means) {
        // Block row k is shown repeat rows from view row (down - 1 - k) x repeat.
        std::uint8_t* first =
            &view.bytes[static_cast<std::size_t>(down - 1 - k) * repeat * row_bytes];
        if (repeat == 1) {
          encode_view_row(means, stored ? nullptr : &range, first);
          return;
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
      });
  if (failed) {
    return *failed;
  }
  return view;
}

}  // namespace fits
