// The read-ahead thread and the hand-over of its chunks.
#include "fits/rows_ahead.h"

#include <algorithm>
#include <system_error>

namespace fits {

namespace {

// A quarter of a megabyte of single-precision pixels a chunk: CFITSIO reads
// several rows in one call faster than a row at a time, a chunk takes long
// enough to read that handing it over between threads costs little, and the
// chunks in flight stay small beside the view while the window opens.
constexpr long kChunkPixels = 64L * 1024;

}  // namespace

long rows_per_chunk(long width) {
  return std::max(1L, kChunkPixels / std::max(1L, width));
}

template <typename Pixel>
RowsAhead<Pixel>::RowsAhead(long width, long height, long chunk_rows, ReadRows read)
    : width_(width),
      height_(height),
      chunk_rows_(std::clamp(chunk_rows, 1L, std::max(1L, height))),
      read_(std::move(read)),
      slots_(kSlots) {
  for (Slot& slot : slots_) {
    slot.pixels.reset(new Pixel[static_cast<std::size_t>(chunk_rows_ * width_)]);
  }
  if (height_ <= 0) {
    return;
  }
  try {
    reader_ = std::thread([this] { read_ahead(); });
    threaded_ = true;
  } catch (const std::system_error&) {
    // No thread to be had: the caller reads each chunk when it asks for it.
  }
}

template <typename Pixel>
RowsAhead<Pixel>::~RowsAhead() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  emptied_.notify_all();
  if (reader_.joinable()) {
    reader_.join();
  }
}

template <typename Pixel>
bool RowsAhead<Pixel>::read_chunk(Slot* slot, long first) {
  slot->first_row = first;
  slot->rows = std::min(chunk_rows_, height_ - first);
  slot->why.clear();
  slot->failed = !read_(first, slot->rows, slot->pixels.get(), &slot->why);
  return !slot->failed;
}

// The reader fills the slots in turn, each once the caller has handed it
// back; a slot's pixels are touched outside the lock, by the reader while
// it is not full and by the caller while it is.
template <typename Pixel>
void RowsAhead<Pixel>::read_ahead() {
  int s = 0;
  for (long first = 0; first < height_; first += chunk_rows_) {
    Slot& slot = slots_[static_cast<std::size_t>(s)];
    {
      std::unique_lock<std::mutex> lock(mutex_);
      emptied_.wait(lock, [&] { return stop_ || !slot.full; });
      if (stop_) {
        return;
      }
    }
    const bool read = read_chunk(&slot, first);
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      slot.full = true;
    }
    filled_.notify_one();
    if (!read) {
      return;
    }
    s = (s + 1) % kSlots;
  }
}

template <typename Pixel>
bool RowsAhead<Pixel>::next(Chunk* chunk, std::string* why) {
  if (held_slot_ >= 0) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      slots_[static_cast<std::size_t>(held_slot_)].full = false;
    }
    emptied_.notify_one();
    held_slot_ = -1;
  }
  if (failed_) {
    *why = failure_;
    return false;
  }
  *chunk = Chunk{};
  if (delivered_rows_ >= height_) {
    return true;
  }
  Slot& slot = slots_[static_cast<std::size_t>(next_slot_)];
  if (threaded_) {
    std::unique_lock<std::mutex> lock(mutex_);
    filled_.wait(lock, [&] { return slot.full; });
  } else {
    read_chunk(&slot, delivered_rows_);
    slot.full = true;
  }
  if (slot.failed) {
    failed_ = true;
    failure_ = slot.why;
    *why = failure_;
    return false;
  }
  held_slot_ = next_slot_;
  next_slot_ = (next_slot_ + 1) % kSlots;
  delivered_rows_ += slot.rows;
  chunk->pixels = slot.pixels.get();
  chunk->first_row = slot.first_row;
  chunk->rows = slot.rows;
  return true;
}

template class RowsAhead<float>;
template class RowsAhead<double>;

}  // namespace fits
