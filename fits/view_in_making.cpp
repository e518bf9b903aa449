// The view made on a thread while it is shown.
#include "fits/view_in_making.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "fits/block_rows.h"

namespace fits {

namespace {

// Threads for the first picture: enough to make it in a few tens of
// milliseconds on a large mosaic, not all of a large machine's.
unsigned picture_threads() {
  return std::clamp(std::thread::hardware_concurrency(), 1U, 8U);
}

}  // namespace

ViewInMaking::ViewInMaking(View view, std::unique_ptr<FitsImage> maker, const ViewShape& shape,
                           PlannedRows rows, std::function<void()> changed)
    : maker_(std::move(maker)),
      rows_(std::move(rows)),
      view_(std::move(view)),
      row_bytes_(2 * static_cast<std::size_t>(view_.width)),
      blank_row_(row_bytes_, 0),
      changed_(std::move(changed)) {
  making_.on_rows = [this] { tell(); };
  thread_ = std::thread([this, shape] { make(shape); });
}

ViewInMaking::ViewInMaking(View view, std::unique_ptr<FitsImage> maker, const ViewShape& shape,
                           bool stored, const Range& range, std::function<void()> changed)
    : ViewInMaking(std::move(view), std::move(maker), shape, linear_rows(stored, range),
                   std::move(changed)) {}

ViewInMaking::~ViewInMaking() {
  finish();
}

std::optional<common::Error> ViewInMaking::finish() {
  making_.stop = true;
  if (thread_.joinable()) {
    thread_.join();
  }
  return failure_;
}

void ViewInMaking::make(const ViewShape& shape) {
  // Blocks of one pixel, or pixels repeated, are read as fast as any sample
  // of them: the view comes first.
  if (shape.block > 1 && shape.repeat == 1) {
    const long rows = (view_.height + kPictureEvery - 1) / kPictureEvery;
    picture_.assign(row_bytes_ * static_cast<std::size_t>(rows), 0);
    failure_ = make_first_picture(
        *maker_, shape, rows_, kPictureEvery,
        [this](long m, const std::uint8_t* bytes) {
          std::memcpy(&picture_[static_cast<std::size_t>(m) * row_bytes_], bytes, row_bytes_);
        },
        picture_threads(), &making_.stop);
    if (failure_) {
      end_failed();
      return;
    }
    picture_whole_.store(true, std::memory_order_release);
    tell();
  }
  failure_ = fill_view(*maker_, shape, rows_, view_, &making_);
  if (failure_) {
    end_failed();
    return;
  }
  whole_.store(true, std::memory_order_release);
  tell();
}

void ViewInMaking::end_failed() {
  // A stop is no failure of the frame: the making only ends under it.
  if (failure_->why != kStoppedWhy) {
    failed_.store(true, std::memory_order_release);
  }
  tell();
}

const std::uint8_t* ViewInMaking::row(long j) const {
  if (j < making_.rows_done.load(std::memory_order_acquire)) {
    return &view_.bytes[static_cast<std::size_t>(j) * row_bytes_];
  }
  if (picture_whole_.load(std::memory_order_acquire)) {
    return &picture_[static_cast<std::size_t>(j / kPictureEvery) * row_bytes_];
  }
  return blank_row_.data();
}

std::optional<int> ViewInMaking::percent() const {
  if (whole_.load(std::memory_order_acquire) || failed_.load(std::memory_order_acquire) ||
      view_.height == 0) {
    return std::nullopt;
  }
  const long done = making_.rows_done.load(std::memory_order_acquire);
  return static_cast<int>(std::min(99L, done * 100 / view_.height));
}

void ViewInMaking::on_change(std::function<void()> changed) {
  const std::lock_guard<std::mutex> held(change_lock_);
  changed_ = std::move(changed);
}

void ViewInMaking::tell() {
  const std::lock_guard<std::mutex> held(change_lock_);
  if (changed_) {
    changed_();
  }
}

}  // namespace fits
