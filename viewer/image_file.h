// The image file: opened without ever blocking the window, and read a row
// at a time in one of two ways that show exactly the same.
//
// A regular file is mapped read-only a window at a time, and a drawing reads
// only each row's window samples, where the mapping holds them. The window
// spans a screen's rows and a little more, and moves with the drawings: the
// old one is unmapped before the next is made, so what the process holds of
// the file stays the same however much of it is paged through. Anything else
// (a FIFO, a pipe, a character device, a regular file that reports size 0,
// as /proc files do) is read as a stream: one seek per drawing, then one
// whole row per read into the row buffer. Both ways keep the file position
// that the whole-row reads reach, which the exit report shows.
//
// A row from a FIFO or a socket is waited for in slices, asking the wait set
// by wait_for_rows_with after each: when it gives up, the row read returns
// no samples at once and keeps the bytes it got, which the next row read
// goes on from, so the rows stay whole.
//
// The file's size is taken at each drawing's seek. A file cut shorter by
// another program during a drawing makes the read of a row past its new end
// fault; that fault is caught (SIGBUS, while a row is read), the new size is
// taken and the rest of the drawing reads to it, so the viewer never dies
// of it. Bytes past the new end but inside its last page read as zeros until
// the next drawing.
//
// This piece holds the row reads' state and sequence; their arithmetic is in
// row_span.h, and the system calls they stand on (open, mmap, poll, read,
// the SIGBUS catch) are behind viewer/platform/file_access.h.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "viewer/row_span.h"
#include "viewer/sample_layout.h"

namespace viewer {

// How rows are read. kAuto maps what can be mapped; kWholeRows reads every
// file as a stream (the two are compared in the tests).
enum class RowReads { kAuto, kWholeRows };

namespace platform {
struct RowWait;
}  // namespace platform

class ImageFile {
 public:
  ~ImageFile();
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  // The samples a row read supplied: `samples` counts them from column 0
  // of the row (a short read at the end of the file supplies fewer than the
  // width); the bytes of sample i, for first <= i < samples, are at
  // window + 2 * (i - first).
  struct Row {
    const std::uint8_t* window = nullptr;
    int samples = 0;
  };

  // Puts the file at byte `offset`, where a drawing starts.
  void seek(long offset);
  // Reads the next row of `row_bytes` bytes; the window is its `count`
  // samples from sample `first` on.
  Row next_row(int row_bytes, int first, int count);
  // The same read, with the row handed to `use(const Row&)` while its window
  // can be read: for a mapped file in place, with no copy, and with a fault
  // of a page the file no longer holds caught as in next_row. `use` is
  // called again, with fewer samples, for a row that the file was cut short
  // under, so it must not keep anything from an earlier call for the same
  // row; the row's window is not to be read after it returns. Gives
  // Row::samples.
  template <typename Use>
  int next_row_in_place(int row_bytes, int first, int count, Use&& use) {
    return next_row_through(
        row_bytes, first, count,
        [](void* u, const Row& row) { (*static_cast<std::remove_reference_t<Use>*>(u))(row); },
        &use);
  }
  // The same reads for the next `rows` rows of a mapped file, made at once:
  // the file is left where they leave it, row r's samples go to samples[r]
  // and `window` points at the first row's window in the mapping, each row's
  // row_bytes on from the last (nullptr when no row has a sample in the
  // window). The mapping holds them until the file is next read, on any
  // thread, through read_guarded. False for a file read as a stream, or
  // one that can no longer be mapped.
  bool rows_in_place(int row_bytes, int first, int count, int rows, int* samples,
                     const std::uint8_t*& window);
  // Runs body(context), reading the mapping; false when a read of a page
  // the file no longer holds stopped it.
  static bool read_guarded(void (*body)(void*), void* context);
  // Where the file stands, as the whole-row reads would leave it (-1 for a
  // file that has no position, such as a FIFO).
  long position() const;
  // The two bytes at `offset`, read without moving the position; nothing
  // when the file does not hold them or cannot be read there.
  std::optional<std::array<std::uint8_t, 2>> bytes_at(long offset) const;
  // True while rows come from the mapping rather than stream reads.
  bool mapped() const { return mapped_; }
  // The bytes of the file mapped now, and the most of them the window ever
  // held at once.
  std::size_t mapped_bytes() const { return map_length_; }
  std::size_t most_mapped_bytes() const { return most_mapped_; }
  // How a wait for a row from a FIFO or socket asks whether to go on: it
  // answers the window, and returns false to stop waiting.
  void wait_for_rows_with(std::function<bool()> keep_waiting);

 private:
  friend struct OpenedImage open_image(const char*, RowReads, const std::function<bool()>&);
  ImageFile(int fd, std::FILE* stream, bool mapped, bool regular_file,
            std::unique_ptr<platform::RowWait> row_wait);
  using RowUse = void (*)(void* context, const Row& row);
  int next_row_through(int row_bytes, int first, int count, RowUse use, void* context);
  int stream_row(int row_bytes, int first, RowUse use, void* context);
  // Makes the window cover the file's bytes [from, to), or reads the file
  // as a stream when it cannot be mapped; false then.
  bool cover(long from, long to, int row_bytes);
  void read_as_stream();
  void buffer_stream();
  void unmap();
  // Asks the processor to bring the mapped bytes [offset, offset + bytes)
  // into its caches; only a hint, which never faults, even past the end.
  void prefetch_span(long offset, long bytes) const;
  // The file's size now, 0 when it cannot be taken.
  long current_size_bytes() const;

  int fd_ = -1;
  std::FILE* stream_ = nullptr;        // the stream reads; nullptr when mapped
  bool mapped_ = false;                // read through the mapping
  bool regular_file_ = false;          // a regular file, however it is read
  const std::uint8_t* map_ = nullptr;  // the window, file bytes from map_start_ on
  long map_start_ = 0;
  std::size_t map_length_ = 0;  // as mapped
  std::size_t most_mapped_ = 0;
  long file_bytes_ = 0;    // the bytes the file holds, as far as rows are read
  long position_ = 0;      // of the mapped reads
  long drawing_from_ = 0;  // the position of the last seek
  std::array<std::uint8_t, kRowBuffer_bytes> row_buffer_{};
  // Of a stream row whose wait was given up, the bytes read so far (at the
  // start of row_buffer_).
  std::size_t partial_row_bytes_ = 0;
  std::unique_ptr<platform::RowWait> row_wait_;  // for a FIFO or socket
  // The stream's buffer, large enough that a drawing's rows come in a few
  // reads rather than one for every row or two.
  std::vector<char> stream_buffer_;
};

struct OpenedImage {
  enum class Outcome {
    kOpen,
    kCannotOpen,  // missing, unreadable or a folder
    kStopped,     // the wait for a FIFO's writer was ended by a quit request
  };
  Outcome outcome = Outcome::kCannotOpen;
  std::unique_ptr<ImageFile> file;
};

// Opens `name` for reading. The open itself never waits; a FIFO without a
// writer yet is then waited for in slices of a few milliseconds, asking
// `keep_waiting` after each (which answers the window, and returns false to
// give up). A folder opens on this system too but no read of it works, so
// it is refused like a missing file.
OpenedImage open_image(const char* name, RowReads reads, const std::function<bool()>& keep_waiting);

}  // namespace viewer
