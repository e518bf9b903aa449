// A frame's view made on a thread of its own while the window shows it: a
// first picture from a sample of the frame's rows at once, then the exact
// view's rows in its place, band by band from the top, and a word to
// whoever shows it each time what it shows has changed.
// Reads the frame through fits_image on threads of its own; shows nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "common/error.h"
#include "fits/display_range.h"
#include "fits/fits_image.h"
#include "fits/view.h"
#include "fits/view_maker.h"

namespace fits {

// The first picture holds every kPictureEvery-th view row: half the view's
// bytes beside it, each of its rows shown for two.
inline constexpr long kPictureEvery = 2;

class ViewInMaking {
 public:
  // Starts making `view` (from new_view(shape), every sample 0) with
  // `rows` from the image `maker` reads, a handle no other thread reads
  // through, its values already set for them; `changed` as on_change
  // gives it, from the start.
  ViewInMaking(View view, std::unique_ptr<FitsImage> maker, const ViewShape& shape,
               PlannedRows rows, std::function<void()> changed = nullptr);
  // The same with linear_rows(stored, range).
  ViewInMaking(View view, std::unique_ptr<FitsImage> maker, const ViewShape& shape, bool stored,
               const Range& range, std::function<void()> changed = nullptr);
  // Stops the making, which ends between two reads, and waits for it.
  ~ViewInMaking();
  ViewInMaking(const ViewInMaking&) = delete;
  ViewInMaking& operator=(const ViewInMaking&) = delete;

  long width() const { return view_.width; }
  long height() const { return view_.height; }
  // View row j (0 <= j < height) as it is to be shown now: the exact row
  // once it is done, else the first picture's row for it once the picture
  // is whole, else a row of 0 samples. The bytes stay as they are while
  // this object lives.
  const std::uint8_t* row(long j) const;

  // How far the exact view has got, in percent (0 to 99); nothing once it
  // is whole, or once a failed read has ended it (no more is being read;
  // finish() says why). A making stopped stays where it got to.
  std::optional<int> percent() const;
  // A failed read has ended the making: the rows done before it stay.
  bool failed() const { return failed_.load(std::memory_order_acquire); }

  // Called from a making thread once the first picture is whole and each
  // time more exact rows are done, or the making ends; an empty one ends
  // it, and once this returns the old one is never called again.
  void on_change(std::function<void()> changed);

  // Stops the making and waits for it: nothing when the view was whole
  // before, otherwise why it is not (kStoppedWhy when this stopped it).
  std::optional<common::Error> finish();

 private:
  void make(const ViewShape& shape);
  void tell();
  void end_failed();

  std::unique_ptr<FitsImage> maker_;
  const PlannedRows rows_;
  View view_;
  std::size_t row_bytes_;
  std::vector<std::uint8_t> picture_;
  std::vector<std::uint8_t> blank_row_;
  std::atomic<bool> picture_whole_{false};
  std::atomic<bool> whole_{false};
  std::atomic<bool> failed_{false};
  ViewMaking making_;
  std::optional<common::Error> failure_;  // the making thread's, read once it is joined
  std::mutex change_lock_;
  std::function<void()> changed_;
  std::thread thread_;
};

}  // namespace fits
