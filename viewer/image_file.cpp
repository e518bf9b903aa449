// Row reads of the image file: the mapped window and the stream reads.
#include "viewer/image_file.h"

#include <algorithm>
#include <cstring>

#include "viewer/platform/file_access.h"
#include "viewer/screen_layout.h"

namespace viewer {

namespace {

// No row read reaches past (32767 rows - 1) x 4096 bytes + a 65535-byte
// header + one row, so no file byte past this many is ever read, whatever
// the file's size.
constexpr long kMappedLimit_bytes = 1L << 28;

// The mapped window: this many rows from the first row it is made for (and
// the page that row starts in), a whole drawing's rows (459 on the 640 x 480
// screen) and one more, so that drawing the same window again maps nothing
// new. A drawing elsewhere maps a window anew: for 1 MB of rows that costs
// about 0.1 ms, once per page move, and is what keeps the pages of the rows
// left behind from counting as the viewer's memory.
constexpr long kWindowRows = kImageRows + 1;

// The stream reads' buffer: sixteen of the longest rows.
constexpr std::size_t kStreamBuffer_bytes = std::size_t{16} * kRowBuffer_bytes;

// A drawing's rows lie a whole row apart in the file, too far for the
// processor to see the next one coming; each row read asks for the window
// span of the row this many rows on, so that it is in the caches by then.
constexpr long kRowsAhead = 3;
constexpr long kCacheLine_bytes = 64;

// Hands a mapped row to its use, with a fault of a page past the file's end
// caught: false then.
bool use_mapped_row(void (*use)(void*, const ImageFile::Row&), void* context,
                    const ImageFile::Row& row) {
  struct Call {
    void (*use)(void*, const ImageFile::Row&);
    void* context;
    const ImageFile::Row& row;
  } call{use, context, row};
  return platform::run_catching_bus_error(
      [](void* c) {
        const Call& call = *static_cast<const Call*>(c);
        call.use(call.context, call.row);
      },
      &call);
}

}  // namespace

ImageFile::ImageFile(int fd, std::FILE* stream, bool mapped, bool regular_file,
                     std::unique_ptr<platform::RowWait> row_wait)
    : fd_(fd),
      stream_(stream),
      mapped_(mapped),
      regular_file_(regular_file),
      row_wait_(std::move(row_wait)) {
  if (mapped_) {
    platform::catch_bus_errors();
  }
  buffer_stream();
}

void ImageFile::buffer_stream() {
  if (stream_ != nullptr) {
    // Before the first read; a stream that keeps its own buffer works too.
    stream_buffer_.resize(kStreamBuffer_bytes);
    if (std::setvbuf(stream_, stream_buffer_.data(), _IOFBF, stream_buffer_.size()) != 0) {
      stream_buffer_.clear();
    }
  }
}

ImageFile::~ImageFile() {
  unmap();
  if (mapped_) {
    platform::stop_catching_bus_errors();
  }
  if (stream_ != nullptr) {
    std::fclose(stream_);  // closes fd_ too
  } else if (fd_ >= 0) {
    platform::close_file(fd_);
  }
}

void ImageFile::wait_for_rows_with(std::function<bool()> keep_waiting) {
  if (row_wait_ != nullptr) {
    row_wait_->keep_waiting = std::move(keep_waiting);
  }
}

void ImageFile::unmap() {
  if (map_ != nullptr) {
    platform::unmap(map_, map_length_);
  }
  map_ = nullptr;
  map_start_ = 0;
  map_length_ = 0;
}

long ImageFile::current_size_bytes() const {
  return platform::file_size_bytes(fd_);
}

bool ImageFile::cover(long from, long to, int row_bytes) {
  if (map_ != nullptr && from >= map_start_ && to <= map_start_ + static_cast<long>(map_length_)) {
    return true;
  }
  // The old window goes first, so that two are never held at once. A
  // drawing's rows go into one window from its first row on, even when the
  // old window held that row: so the same rows read again (a page drawn
  // ahead compared with the file at the move) map nothing new.
  unmap();
  const long window_bytes = kWindowRows * row_bytes;
  const long start = from >= drawing_from_ && from - drawing_from_ < window_bytes - row_bytes
                         ? drawing_from_
                         : from;
  const MapSpan span = map_span(start, to, platform::page_size_bytes(), file_bytes_, window_bytes);
  const auto length = static_cast<std::size_t>(span.end - span.start);
  const std::uint8_t* map = platform::map_read_only(fd_, span.start, length);
  if (map == nullptr) {
    read_as_stream();
    return false;
  }
  map_ = map;
  map_start_ = span.start;
  map_length_ = length;
  most_mapped_ = std::max(most_mapped_, map_length_);
  return true;
}

void ImageFile::read_as_stream() {
  // A file system that cannot map: read it as a stream from here on.
  unmap();
  stream_ = platform::stream_of(fd_);
  if (stream_ == nullptr) {
    file_bytes_ = 0;  // nothing more can be read
    return;
  }
  mapped_ = false;
  platform::stop_catching_bus_errors();
  buffer_stream();
  std::fseek(stream_, position_, SEEK_SET);
}

void ImageFile::seek(long offset) {
  if (mapped_) {
    // The size is taken once per drawing: a file that grows or shrinks
    // between drawings is drawn as it is at the next one, from a window
    // mapped anew.
    const long size = current_size_bytes();
    const long bytes = size < kMappedLimit_bytes ? size : kMappedLimit_bytes;
    if (bytes != file_bytes_) {
      unmap();
      file_bytes_ = bytes;
    }
    position_ = offset;
    drawing_from_ = offset;
    return;
  }
  if (std::fseek(stream_, offset, SEEK_SET) == 0) {
    partial_row_bytes_ = 0;  // a stream that seeks has no row half read
  }
}

ImageFile::Row ImageFile::next_row(int row_bytes, int first, int count) {
  const std::uint8_t* window = row_buffer_.data();
  const int samples = next_row_in_place(row_bytes, first, count, [&](const Row& row) {
    if (!mapped_) {
      window = row.window;  // already in the row buffer
      return;
    }
    const int end = std::min(row.samples, first + count);
    if (end > first) {
      std::memcpy(row_buffer_.data(), row.window, 2 * static_cast<std::size_t>(end - first));
    }
  });
  return Row{window, samples};
}

int ImageFile::stream_row(int row_bytes, int first, RowUse use, void* context) {
  std::size_t got = partial_row_bytes_;
  partial_row_bytes_ = 0;
  got +=
      std::fread(row_buffer_.data() + got, 1, static_cast<std::size_t>(row_bytes) - got, stream_);
  if (got < static_cast<std::size_t>(row_bytes) && row_wait_ != nullptr && row_wait_->gave_up) {
    // Not the end of the stream: the rest of the row comes with the next
    // read. Until then the row has no samples.
    row_wait_->gave_up = false;
    std::clearerr(stream_);
    partial_row_bytes_ = got;
    got = 0;
  }
  const Row row{row_buffer_.data() + 2L * first, static_cast<int>(got / 2)};
  use(context, row);
  return row.samples;
}

int ImageFile::next_row_through(int row_bytes, int first, int count, RowUse use, void* context) {
  if (!mapped_) {
    return stream_row(row_bytes, first, use, context);
  }
  for (int attempt = 0;; ++attempt) {
    const RowSpan span = row_span(file_bytes_, position_, row_bytes, first, count);
    const long got = span.bytes;
    const int samples = span.samples;
    const int end = span.end;
    bool done = false;
    if (end <= first) {
      // No sample in the window: nothing of the mapping is read.
      use(context, Row{row_buffer_.data(), samples});
      done = true;
    } else {
      const long from = position_ + 2L * first;
      if (!cover(from, position_ + 2L * end, row_bytes)) {
        if (!mapped_) {
          return stream_row(row_bytes, first, use, context);
        }
        continue;  // nothing more to read: the row is empty
      }
      done = use_mapped_row(use, context, Row{map_ + (from - map_start_), samples});
    }
    if (done) {
      position_ += got;
      prefetch_span(position_ + kRowsAhead * row_bytes + 2L * first, 2L * count);
      return samples;
    }
    // The file was cut shorter during the drawing: read on to its new end.
    const long size = attempt == 0 ? current_size_bytes() : 0;
    if (size < file_bytes_) {
      file_bytes_ = size;
    }
  }
}

bool ImageFile::rows_in_place(int row_bytes, int first, int count, int rows, int* samples,
                              const std::uint8_t*& window) {
  if (!mapped_) {
    return false;
  }
  long at = position_;
  long to = 0;  // the end of the last window holding a sample
  for (int r = 0; r < rows; ++r) {
    const RowSpan span = row_span(file_bytes_, at, row_bytes, first, count);
    samples[r] = span.samples;
    if (span.end > first) {
      to = at + 2L * span.end;
    }
    at += span.bytes;
  }
  const long from = position_ + 2L * first;
  window = nullptr;
  if (to > from) {
    if (!cover(from, to, row_bytes)) {
      return false;
    }
    window = map_ + (from - map_start_);
  }
  position_ = at;
  return true;
}

bool ImageFile::read_guarded(void (*body)(void*), void* context) {
  return platform::run_catching_bus_error(body, context);
}

void ImageFile::prefetch_span(long offset, long bytes) const {
  const long end =
      std::min({offset + bytes, file_bytes_, map_start_ + static_cast<long>(map_length_)});
  for (long at = std::max(offset, map_start_); at < end; at += kCacheLine_bytes) {
    __builtin_prefetch(map_ + (at - map_start_));
  }
}

long ImageFile::position() const {
  return mapped_ ? position_ : std::ftell(stream_);
}

std::optional<std::array<std::uint8_t, 2>> ImageFile::bytes_at(long offset) const {
  if (!regular_file_ || offset < 0) {
    return std::nullopt;
  }
  std::array<std::uint8_t, 2> bytes{};
  if (!platform::read_exactly_at(fd_, offset, bytes.data(), bytes.size())) {
    return std::nullopt;
  }
  return bytes;
}

OpenedImage open_image(const char* name, RowReads reads,
                       const std::function<bool()>& keep_waiting) {
  OpenedImage result;
  const platform::OpenedFile opened = platform::open_for_reading(name, keep_waiting);
  if (opened.outcome == platform::OpenOutcome::kStopped) {
    result.outcome = OpenedImage::Outcome::kStopped;
    return result;
  }
  if (opened.outcome != platform::OpenOutcome::kOpen) {
    return result;
  }
  const int fd = opened.fd;
  const bool is_regular = opened.kind == platform::FileKind::kRegular;
  // A regular file that reports size 0 may still hold data (a /proc file,
  // some FUSE files): a mapping of it would hold nothing, a stream reads it.
  const bool mapped = is_regular && opened.size_bytes > 0 && reads == RowReads::kAuto;
  std::FILE* stream = nullptr;
  std::unique_ptr<platform::RowWait> row_wait;
  if (!mapped) {
    if (opened.kind == platform::FileKind::kFifoOrSocket) {
      // Its writer may stall: reads wait in slices, answering the window.
      row_wait = std::make_unique<platform::RowWait>();
      row_wait->fd = fd;
      stream = platform::waiting_stream_of(*row_wait);
    } else {
      stream = platform::stream_of(fd);
    }
    if (stream == nullptr) {
      platform::close_file(fd);
      return result;
    }
  }
  result.file.reset(new ImageFile(fd, stream, mapped, is_regular, std::move(row_wait)));
  result.outcome = OpenedImage::Outcome::kOpen;
  return result;
}

}  // namespace viewer
