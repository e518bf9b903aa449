// The view made on a thread while it is shown.
#include "fits/view_in_making.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "fits/block_rows.h"

namespace fits {

namespace {

// Threads for the first picture: as many as make it in a few tens of
// milliseconds on a camera mosaic, not all of a large machine's.
unsigned picture_threads() {
  return std::clamp(std::thread::hardware_concurrency(), 1U, 8U);
}

}  // namespace

ViewInMaking::ViewInMaking(std::unique_ptr<FitsImage> maker, const ViewShape& shape, bool stored,
                           const Range& range)
    : maker_(std::move(maker)), down_(blocked(shape.height, shape.block)) {
  view_.width = shape.view_width();
  view_.height = shape.view_height();
  view_.bytes.assign(2 * static_cast<std::size_t>(view_.width) * view_.height, 0);
  thread_ = std::thread([this, shape, stored, range] { make(shape, stored, range); });
}

ViewInMaking::~ViewInMaking() {
  finish();
}

std::optional<common::Error> ViewInMaking::finish() {
  progress_.stop = true;
  if (thread_.joinable()) {
    thread_.join();
  }
  return failure_;
}

void ViewInMaking::make(const ViewShape& shape, bool stored, const Range& range) {
  // Blocks of one pixel are the view itself: there is nothing quicker to
  // show first.
  if (shape.block > 1) {
    failure_ = make_first_picture(
        *maker_, shape, stored, range,
        [this](long first, long rows, const std::uint8_t* bytes) { put(first, rows, bytes); },
        picture_threads(), &progress_.stop);
    tell();
    if (failure_) {
      return;
    }
  }
  const long repeat = shape.repeat;
  failure_ = make_view_rows(
      *maker_, shape, stored, range,
      [&](long first, long rows, const std::uint8_t* bytes) {
        put(first, rows, bytes);
        // Block row k is view rows from (down - 1 - k) x repeat.
        const long done = down_ - first / repeat;
        progress_.rows_done.store(done, std::memory_order_release);
        const int now = static_cast<int>(done * 100 / down_);
        if (now != told_percent_) {
          told_percent_ = now;
          tell();
        }
      },
      &progress_);
  whole_ = !failure_;
  tell();
}

void ViewInMaking::put(long first, long rows, const std::uint8_t* bytes) {
  const std::size_t row_bytes = 2 * static_cast<std::size_t>(view_.width);
  const std::lock_guard<std::mutex> held(rows_lock_);
  std::memcpy(&view_.bytes[static_cast<std::size_t>(first) * row_bytes], bytes,
              row_bytes * static_cast<std::size_t>(rows));
}

std::optional<int> ViewInMaking::percent() const {
  if (whole_ || down_ == 0) {
    return std::nullopt;
  }
  const long done = progress_.rows_done.load(std::memory_order_acquire);
  return static_cast<int>(std::min(99L, done * 100 / down_));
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
