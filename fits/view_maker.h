// A frame's view made in memory: the samples Morvik is shown when it cannot
// read the frame where it lies, in the order it shows them; and a first
// picture of it from a sample of the frame's rows, to show while the view
// is made.
// Reads the frame through fits_image; writes nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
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
  // When given, called from a making thread each time rows_done has grown.
  std::function<void()> on_rows;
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

// How the rows of a view as a plan shows it come from the block means: the
// stored values read and encoded as they are when the plan does not map
// them, else the physical values read and put through `map`, whose range
// and equalisation are in physical units; the map's equalisation is held
// here, for rows made on another thread.
struct PlannedRows {
  bool stored = true;
  ScaleMap map;
  std::shared_ptr<const Equalisation> equalisation;  // what map.equalisation points to
};

// The rows of the plan's view through the scale, from the range and the
// equalisation in the plan's units (as for make_planned_view). Sets the
// image's values to those read, which a handle opened from it afterwards
// takes.
PlannedRows planned_rows(FitsImage& image, const ShowPlan& plan, Scale scale, const Range& range,
                         std::shared_ptr<const Equalisation> equalisation);

// The stored values as they are, or the physical ones mapped linearly from
// `range`.
inline PlannedRows linear_rows(bool stored, const Range& range) {
  return PlannedRows{stored, ScaleMap{Scale::kLinear, range, nullptr}, nullptr};
}

// A row of block means as those rows encode it.
void encode_planned_row(std::span<const double> means, const PlannedRows& rows, std::uint8_t* out);

// Fills a view from new_view(shape) with those rows, the image's values
// set for them.
std::optional<common::Error> fill_view(FitsImage& image, const ViewShape& shape,
                                       const PlannedRows& rows, View& view,
                                       ViewMaking* making = nullptr);

// The range in physical units, as a view's summary names it: as it is
// unless the plan's units are stored ones.
Range physical_range(const FitsImage& image, const ShowPlan& plan, const Range& range);

// A first picture of the view of that shape (blocks of more than one
// pixel, no repeat): every `every`-th view row from the top, each standing
// for the means of its blocks over one frame row, the middle one of its
// block row (row k x block + rows / 2, rows the block row's own), encoded
// as the view is. Picture row m (view row m x every) is handed to `put`
// once, with its bytes, from up to `threads` threads at once (each reading
// through a handle of its own), so `put` is to take turns itself. Reads one
// frame row in block x every; gives up with kStoppedWhy once `stop` is seen
// set (it is looked at before each row).
using PutPictureRow = std::function<void(long m, const std::uint8_t* bytes)>;
std::optional<common::Error> make_first_picture(FitsImage& image, const ViewShape& shape,
                                                const PlannedRows& rows, long every,
                                                const PutPictureRow& put, unsigned threads,
                                                const std::atomic<bool>* stop = nullptr);
// The same for linear_rows(stored, range).
std::optional<common::Error> make_first_picture(FitsImage& image, const ViewShape& shape,
                                                bool stored, const Range& range, long every,
                                                const PutPictureRow& put, unsigned threads,
                                                const std::atomic<bool>* stop = nullptr);

}  // namespace fits
