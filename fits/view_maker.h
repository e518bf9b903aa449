// A frame's view made in memory: the samples Morvik is shown when it cannot
// read the frame where it lies, in the order it shows them.
// Reads the frame through fits_image; writes nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "common/error.h"
#include "fits/display_range.h"
#include "fits/fits_image.h"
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

// Makes the view: the stored values' means as they are when `stored`, else
// the physical values' means mapped from `range`; a block with no valid
// pixel is kNoPixel. The frame's rows are read ahead on a thread of their
// own while the block means work through the rows before them.
common::Result<View> make_view(FitsImage& image, const ViewShape& shape, bool stored,
                               const Range& range);

}  // namespace fits
