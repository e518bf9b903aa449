// A frame's view made in memory: the samples Morvik is shown when it cannot
// read the frame where it lies, in the order it shows them.
// Reads the frame through fits_image; writes nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/error.h"
#include "fits/display_range.h"
#include "fits/fits_image.h"
#include "fits/scale.h"
#include "fits/show_plan.h"
#include "fits/view.h"

namespace fits {

// A view in memory: view_height rows of view_width samples, two bytes each,
// high byte first, the rows in the order they are shown: the frame's last
// row (its top) first, its first row last.
struct View {
  long width = 0;
  long height = 0;
  std::vector<std::uint8_t> bytes;
};

// How far the making of a view has got, and the way to stop it, shared
// with the thread that shows it (and the stop flag with a signal handler).
struct ViewMaking {
  // The view's rows done from its first (the frame's top): rows 0 ..
  // rows_done - 1 hold their final bytes. Stored with release order as each
  // band of rows is done; load it with acquire order before reading them.
  std::atomic<long> rows_done{0};
  // Set from anywhere: the making ends between two reads of the frame,
  // giving kStoppedWhy (fits/block_rows.h).
  std::atomic<bool> stop{false};
  // Threads that read the frame; 0: one a core. The view's bytes are the
  // same whatever the number.
  unsigned threads = 0;
};

// A view of that shape, every sample 0; refused when it cannot be held.
common::Result<View> new_view(const ViewShape& shape);

// Fills a view from new_view(shape): the stored values' means as they are
// when `stored`, else the physical values' means mapped from `range`; a
// block with no valid pixel is kNoPixel. The frame is read in bands of rows
// on several threads, from its top down; `making`, when given, says how far
// it has got and may stop it.
std::optional<common::Error> fill_view(FitsImage& image, const ViewShape& shape, bool stored,
                                       const Range& range, View& view,
                                       ViewMaking* making = nullptr);

// The same with the physical values' means mapped through the map's scale
// from its range.
std::optional<common::Error> fill_view(FitsImage& image, const ViewShape& shape,
                                       const ScaleMap& map, View& view,
                                       ViewMaking* making = nullptr);

// new_view and fill_view in one.
common::Result<View> make_view(FitsImage& image, const ViewShape& shape, bool stored,
                               const Range& range, ViewMaking* making = nullptr);
common::Result<View> make_view(FitsImage& image, const ViewShape& shape, const ScaleMap& map,
                               ViewMaking* making = nullptr);

// A frame's view as its plan shows it: the stored values as they are when
// the plan does not map them, else the physical values mapped through `map`,
// whose range and equalisation are in the plan's units (stored ones for a
// 16-bit frame, turned into physical ones here). Sets the image's values.
common::Result<View> make_planned_view(FitsImage& image, const ShowPlan& plan, const ScaleMap& map,
                                       ViewMaking* making = nullptr);

// The range in physical units, as a view's summary names it: as it is
// unless the plan's units are stored ones.
Range physical_range(const FitsImage& image, const ShowPlan& plan, const Range& range);

}  // namespace fits
