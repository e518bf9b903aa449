// An image's rows read ahead by a thread of its own, in chunks of whole rows,
// while the caller works through the chunks before them: reading a FITS
// frame is mostly copying and byte-swapping, and it overlaps the caller's
// work on the rows already read instead of alternating with it.
//
// Memory stays at a few chunks whatever the size of the image. The read
// function is called from that thread alone and only while the object
// lives, so while a RowsAhead exists it must be the only user of what the
// function reads from (a library that allows one caller at a time, say).
//
// Starts and joins its one thread; reads only through the row reader it is
// given.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fits {

// Rows per chunk for rows of `width` pixels (at least one): enough that
// reading them in one call and handing them over are cheap, few enough
// that the chunks in flight take a few megabytes at most.
long rows_per_chunk(long width);

template <typename Pixel>
class RowsAhead {
 public:
  // Reads `rows` whole rows from row `first` (0-based) into `out`, row
  // after row; false, saying why, when it cannot.
  using ReadRows = std::function<bool(long first, long rows, Pixel* out, std::string* why)>;

  RowsAhead(long width, long height, long chunk_rows, ReadRows read);
  // Stops the reading, waiting for a read under way to finish.
  ~RowsAhead();
  RowsAhead(const RowsAhead&) = delete;
  RowsAhead& operator=(const RowsAhead&) = delete;

  struct Chunk {
    const Pixel* pixels = nullptr;  // rows x width pixels, valid until the next call
    long first_row = 0;
    long rows = 0;  // 0 once every row has been delivered
  };
  // The next chunk, the rows in order from the top. False, saying why, when
  // a read failed; every row before that one has been delivered.
  bool next(Chunk* chunk, std::string* why);

 private:
  static constexpr int kSlots = 3;
  struct Slot {
    std::unique_ptr<Pixel[]> pixels;  // left uninitialised: every read fills it
    long first_row = 0;
    long rows = 0;
    bool full = false;  // written by the reader, not yet handed back
    bool failed = false;
    std::string why;
  };
  void read_ahead();
  bool read_chunk(Slot* slot, long first);

  long width_;
  long height_;
  long chunk_rows_;
  ReadRows read_;
  std::vector<Slot> slots_;
  std::mutex mutex_;
  std::condition_variable filled_;
  std::condition_variable emptied_;
  bool stop_ = false;
  int next_slot_ = 0;   // the slot the caller gets next
  int held_slot_ = -1;  // the slot the caller has, if any
  long delivered_rows_ = 0;
  bool failed_ = false;
  std::string failure_;
  // Without a thread (none could be started) the caller reads each chunk.
  bool threaded_ = false;
  std::thread reader_;
};

extern template class RowsAhead<float>;
extern template class RowsAhead<double>;

}  // namespace fits
