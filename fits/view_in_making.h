// A frame's view made on a thread of its own while the window shows it: a
// first picture from a sample of the frame's rows at once, then the exact
// block means over it, band by band, and a word to whoever shows it each
// time what it shows has changed.
// Reads the frame through fits_image on threads of its own; shows nothing.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "common/error.h"
#include "fits/display_range.h"
#include "fits/fits_image.h"
#include "fits/view.h"
#include "fits/view_maker.h"

namespace fits {

class ViewInMaking {
 public:
  // Starts making the view of the image `maker` reads (a handle no other
  // thread reads through), its values already set to match `stored`.
  ViewInMaking(std::unique_ptr<FitsImage> maker, const ViewShape& shape, bool stored,
               const Range& range);
  // Stops the making, which ends within a chunk of rows, and waits for it.
  ~ViewInMaking();
  ViewInMaking(const ViewInMaking&) = delete;
  ViewInMaking& operator=(const ViewInMaking&) = delete;

  // The view as made so far; read it only while holding rows_lock().
  const View& view() const { return view_; }
  std::mutex& rows_lock() const { return rows_lock_; }

  // How far the exact view has got, in percent (0 to 99); nothing once it
  // is whole, or the making ended without it.
  std::optional<int> percent() const;

  // Called from the making thread after the first picture and whenever the
  // percent moves on or the making ends; an empty one ends it, and once
  // this returns the old one is never called again.
  void on_change(std::function<void()> changed);

  // Stops the making and waits for it: nothing when the view was whole
  // before, otherwise why it is not (kStopped when this stopped it).
  std::optional<common::Error> finish();

 private:
  void make(const ViewShape& shape, bool stored, const Range& range);
  void put(long first, long rows, const std::uint8_t* bytes);
  void tell();

  std::unique_ptr<FitsImage> maker_;
  long down_;
  View view_;
  mutable std::mutex rows_lock_;
  ViewProgress progress_;
  std::atomic<bool> whole_{false};
  std::optional<common::Error> failure_;  // the making thread's, read once it is joined
  std::mutex change_lock_;
  std::function<void()> changed_;
  int told_percent_ = -1;
  std::thread thread_;
};

}  // namespace fits
