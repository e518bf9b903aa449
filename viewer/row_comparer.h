// Rows of bytes compared with kept copies of them, byte for byte, shared
// between the calling thread and a worker kept ready for it: the caller
// starts a comparison, goes on with work of its own (a page copied onto the
// screen), then finishes it, comparing there whatever rows the worker has
// not taken and waiting for the one the worker is on. The worker only reads
// the two sets of bytes; it never touches the display or the source.
//
// The worker is started at the first comparison and stopped by stop() or
// the destructor, whichever comes first; a worker that cannot be started
// leaves every row to the caller.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace viewer {

class RowComparer {
 public:
  // Row r of the one set at `left + r * left_stride`, of the other at
  // `right + r * right_stride`, `bytes[r]` long each. The bytes are read
  // through `guarded(body, context)`, which runs body(context) and gives
  // false when a read faulted (a file cut short under a mapping): the rows
  // then count as different.
  struct Job {
    int rows = 0;
    const std::uint8_t* left = nullptr;
    std::size_t left_stride = 0;
    const std::uint8_t* right = nullptr;
    std::size_t right_stride = 0;
    std::vector<std::size_t> bytes;
    bool (*guarded)(void (*body)(void*), void* context) = nullptr;
  };

  // Who compares the rows: both threads (the program's way), or one of them
  // alone (for the tests, so that each thread's comparison is seen to work).
  enum class Sharing { kBoth, kWorkerOnly, kCallerOnly };

  RowComparer() = default;
  ~RowComparer() { stop(); }
  RowComparer(const RowComparer&) = delete;
  RowComparer& operator=(const RowComparer&) = delete;

  void share(Sharing sharing) { sharing_ = sharing; }

  // Hands `job` over; its bytes must stay as they are until settle().
  void start(Job job);
  // True when every row of the job started last is the same in both sets.
  // Compares every row the worker has not finished, those it is on too, so
  // that it never waits for a worker the system has not run.
  bool finish();
  // Waits until the worker no longer reads the last job's bytes: before
  // they change (the source read again, a page drawn ahead anew).
  void settle();
  // Stops and joins the worker; a later start() starts another.
  void stop();

 private:
  static constexpr int kChunkRows = 32;  // rows taken at a time

  void work();
  // Compares chunks until none is left or a difference is found.
  void compare_chunks();
  void compare_chunk(int chunk);

  Sharing sharing_ = Sharing::kBoth;
  Job job_;
  std::atomic<int> next_chunk_{0};
  // Per chunk, true once it has been compared (by either thread).
  std::vector<std::atomic<bool>> chunk_done_;
  std::atomic<bool> different_{false};

  std::mutex mutex_;
  std::condition_variable wake_;  // the worker: a job, or stop
  std::condition_variable done_;  // the caller: the worker has left the job
  std::uint64_t job_number_ = 0;  // counts the jobs started
  bool open_ = false;             // the job may still be taken
  bool worker_in_job_ = false;
  std::uint64_t finished_job_ = 0;  // the last job the worker finished
  bool stopping_ = false;
  std::thread worker_;
  bool worker_failed_ = false;  // the thread could not be made
};

}  // namespace viewer
