// The comparison of rows shared with a worker thread.
#include "viewer/row_comparer.h"

#include <cstring>
#include <system_error>
#include <utility>

#include "viewer/platform/file_access.h"

namespace viewer {

namespace {

// Splits a job's rows into chunks that the caller and one worker draw from a shared counter until
// none is left or a difference turns up. start() settles the last job before it overwrites it,
// then opens the new one under the mutex; finish() draws chunks too, compares those not marked
// done and gives the verdict. Atomics carry the chunks' progress, the mutex the worker's entry and
// exit.
struct Rows {
  const RowComparer::Job& job;
  int from;
  int to;
  bool same = true;
};

void compare_rows(void* context) {
  Rows& rows = *static_cast<Rows*>(context);
  const RowComparer::Job& job = rows.job;
  for (int r = rows.from; r < rows.to; ++r) {
    const auto i = static_cast<std::size_t>(r);
    if (job.bytes[i] != 0 && std::memcmp(job.left + i * job.left_stride,
                                         job.right + i * job.right_stride, job.bytes[i]) != 0) {
      rows.same = false;
      return;
    }
  }
}

}  // namespace

void RowComparer::compare_chunk(int chunk) {
  // The last chunk may be short: 70 rows make 3 chunks, and chunk 2 covers rows 64 to 69.
  Rows rows{job_, chunk * kChunkRows, std::min(job_.rows, (chunk + 1) * kChunkRows)};
  const bool read =
      job_.guarded != nullptr ? job_.guarded(compare_rows, &rows) : (compare_rows(&rows), true);
  if (!read || !rows.same) {
    // Stored before the chunk is marked done, so a caller that sees the mark also sees the
    // difference.
    different_.store(true, std::memory_order_release);
  }
  chunk_done_[static_cast<std::size_t>(chunk)].store(true, std::memory_order_release);
}

void RowComparer::compare_chunks() {
  const int chunks = (job_.rows + kChunkRows - 1) / kChunkRows;
  for (;;) {
    if (different_.load(std::memory_order_acquire)) {
      return;
    }
    const int chunk = next_chunk_.fetch_add(1, std::memory_order_relaxed);
    if (chunk >= chunks) {
      return;
    }
    compare_chunk(chunk);
  }
}

void RowComparer::start(Job job) {
  settle();
  job_ = std::move(job);
  const auto chunks = static_cast<std::size_t>((job_.rows + kChunkRows - 1) / kChunkRows);
  // Atomics cannot be moved, so the vector is replaced by a larger one rather than resized; it
  // never shrinks.
  if (chunk_done_.size() < chunks) {
    chunk_done_ = std::vector<std::atomic<bool>>(chunks);
  }
  for (std::atomic<bool>& done : chunk_done_) {
    done.store(false, std::memory_order_relaxed);
  }
  next_chunk_.store(0, std::memory_order_relaxed);
  different_.store(false, std::memory_order_relaxed);
  if (sharing_ == Sharing::kCallerOnly) {
    return;
  }
  if (!worker_.joinable() && !worker_failed_) {
    try {
      worker_ = platform::start_reading_thread([this] { work(); });
    } catch (const std::system_error&) {
      worker_failed_ = true;  // the caller compares every row
      return;
    }
  }
  {
    // Taking the lock also makes the job and the relaxed stores above visible to the worker, which
    // holds this mutex when it picks the job up.
    const std::lock_guard<std::mutex> lock(mutex_);
    ++job_number_;
    open_ = true;
  }
  wake_.notify_one();
}

bool RowComparer::finish() {
  if (sharing_ == Sharing::kWorkerOnly && worker_.joinable()) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return finished_job_ == job_number_; });
    open_ = false;
    return !different_.load(std::memory_order_acquire);
  }
  compare_chunks();
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    open_ = false;  // a worker not woken yet leaves this job alone
  }
  // A chunk the worker took and has not finished is compared here too.
  const int chunks = (job_.rows + kChunkRows - 1) / kChunkRows;
  for (int chunk = 0; chunk < chunks; ++chunk) {
    if (different_.load(std::memory_order_acquire)) {
      break;
    }
    if (!chunk_done_[static_cast<std::size_t>(chunk)].load(std::memory_order_acquire)) {
      compare_chunk(chunk);
    }
  }
  return !different_.load(std::memory_order_acquire);
}

void RowComparer::settle() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Keeps the worker from entering the job; one already in it goes on until the chunks run out or
  // a difference is found.
  open_ = false;
  done_.wait(lock, [this] { return !worker_in_job_; });
}

void RowComparer::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Jobs count from 1, so 0 matches none of them.
  std::uint64_t seen = 0;
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || (open_ && job_number_ != seen); });
    if (stopping_) {
      return;
    }
    seen = job_number_;
    worker_in_job_ = true;
    lock.unlock();
    compare_chunks();
    lock.lock();
    worker_in_job_ = false;
    finished_job_ = seen;
    done_.notify_all();
  }
}

void RowComparer::stop() {
  if (!worker_.joinable()) {
    return;
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  worker_.join();
  // Cleared only after the join, or a worker started later would leave at once.
  stopping_ = false;
  open_ = false;
}

}  // namespace viewer
