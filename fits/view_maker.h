// A frame's view made in memory: the samples Morvik is shown when it cannot
// read the frame where it lies, in the order it shows them; and a first
// picture of it from a sample of the frame's rows, to show while the view
// is made.
// Reads the frame through fits_image; writes nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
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

// How far a view's making has got, read from other threads, and the word
// that stops it.
struct ViewProgress {
  // Block rows made so far, from the frame's first row (the view's bottom):
  // each is put before the count takes it in.
  std::atomic<long> rows_done{0};
  // Set by another thread: the making gives up at its next chunk of rows
  // with kStopped (block_rows.h).
  std::atomic<bool> stop{false};
};

// Takes `rows` whole view rows from view row `first` (counted from the
// top), their bytes as the view holds them.
using PutViewRows = std::function<void(long first, long rows, const std::uint8_t* bytes)>;

// Makes the view a block row at a time, each handed to `put` as it is
// done, from the view's bottom rows up: the stored values' means as they
// are when `stored`, else the physical values' means mapped from `range`; a
// block with no valid pixel is kNoPixel. The frame's rows are read ahead on
// a thread of their own while the block means work through the rows before
// them. `progress`, when given, counts the block rows and can stop it.
std::optional<common::Error> make_view_rows(FitsImage& image, const ViewShape& shape, bool stored,
                                            const Range& range, const PutViewRows& put,
                                            ViewProgress* progress = nullptr);

// The whole view, made as make_view_rows makes it.
common::Result<View> make_view(FitsImage& image, const ViewShape& shape, bool stored,
                               const Range& range, ViewProgress* progress = nullptr);

// A first picture of the view, in its shape: each block row stands for the
// means of its blocks over one frame row, the middle one of the block row
// (row k x block + rows / 2, rows the block row's own), encoded as the view
// is. Every view row is handed to `put` once, block row by block row, from
// up to `threads` threads at once (each reading through a handle of its
// own), so `put` is to take turns itself. Reads a block-th of the frame's
// rows; gives up with kStopped once `stop` is seen set (before each row).
std::optional<common::Error> make_first_picture(FitsImage& image, const ViewShape& shape,
                                                bool stored, const Range& range,
                                                const PutViewRows& put, unsigned threads,
                                                const std::atomic<bool>* stop = nullptr);

}  // namespace fits
