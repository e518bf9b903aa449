#include "viewer/image_file.h"

#include <fcntl.h>
#include <poll.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace viewer {

namespace {

// No row read reaches past (32767 rows - 1) x 4096 bytes + a 65535-byte
// header + one row, so no file byte past this many is ever read, whatever
// the file's size.
constexpr off_t kMappedBytesLimit = off_t{1} << 28;

// The mapped window: this many rows from the first row it is made for (and
// the page that row starts in), a whole drawing's rows (459 on the 640 x 480
// screen) and one more, so that drawing the same window again maps nothing
// new. A drawing elsewhere maps a window anew: for 1 MB of rows that costs
// about 0.1 ms, once per page move, and is what keeps the pages of the rows
// left behind from counting as the viewer's memory.
constexpr long kWindowRows = 460;

// How long one wait for a row from a FIFO or socket lasts before the window
// is answered.
constexpr int kRowWaitSlice_ms = 20;

// How long one wait for a FIFO's writer lasts before the window is answered.
constexpr int kWriterWaitSlice_ms = 20;

// The stream reads' buffer: sixteen of the longest rows.
constexpr std::size_t kStreamBufferBytes = std::size_t{16} * kRowBufferBytes;

// A drawing's rows lie a whole row apart in the file, too far for the
// processor to see the next one coming; each row read asks for the window
// span of the row this many rows on, so that it is in the caches by then.
constexpr long kRowsAhead = 3;
constexpr long kCacheLineBytes = 64;

// Reads of a mapping catch the fault of a page the file no longer holds.
// The handler is installed while any mapped file is open; a SIGBUS that no
// read caused gets the handling it had before, at once.
sigjmp_buf* volatile fault_landing = nullptr;
struct sigaction bus_before {};
int mapped_files_open = 0;

extern "C" void on_bus_error(int, siginfo_t*, void*) {
  if (fault_landing != nullptr) {
    siglongjmp(*fault_landing, 1);
  }
  // Not a read's: back to the handling before, and the faulting access,
  // made again on return, meets it.
  ::sigaction(SIGBUS, &bus_before, nullptr);
}

void catch_bus_errors() {
  if (mapped_files_open++ == 0) {
    struct sigaction action {};
    action.sa_sigaction = on_bus_error;
    // SA_NODEFER: the jump out of the handler leaves SIGBUS unblocked.
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &bus_before);
  }
}

void stop_catching_bus_errors() {
  if (--mapped_files_open == 0) {
    ::sigaction(SIGBUS, &bus_before, nullptr);
  }
}

// False when `use` met a page past the file's end.
bool use_mapped_row(void (*use)(void*, const ImageFile::Row&), void* context,
                    const ImageFile::Row& row) {
  sigjmp_buf landing;
  if (sigsetjmp(landing, 0) != 0) {
    fault_landing = nullptr;
    return false;
  }
  fault_landing = &landing;
  use(context, row);
  fault_landing = nullptr;
  return true;
}

}  // namespace

// The source of a stream whose reads wait for data in slices, asking
// keep_waiting after each.
struct RowWait {
  int fd = -1;
  std::function<bool()> keep_waiting;
  bool gave_up = false;  // the last read stopped waiting
};

namespace {

ssize_t read_waiting(void* cookie, char* into, std::size_t size) {
  RowWait& wait = *static_cast<RowWait*>(cookie);
  for (;;) {
    pollfd wanted{wait.fd, POLLIN, 0};
    const int ready = ::poll(&wanted, 1, kRowWaitSlice_ms);
    if (ready > 0 || (ready < 0 && errno != EINTR)) {
      break;  // data, a hang-up or an error: the read says which
    }
    if (wait.keep_waiting && !wait.keep_waiting()) {
      wait.gave_up = true;
      errno = EINTR;
      return -1;
    }
  }
  ssize_t got = 0;
  do {
    got = ::read(wait.fd, into, size);
  } while (got < 0 && errno == EINTR);
  return got;
}

int seek_waiting(void* cookie, off64_t* offset, int whence) {
  const off64_t at = ::lseek64(static_cast<RowWait*>(cookie)->fd, *offset, whence);
  if (at < 0) {
    return -1;
  }
  *offset = at;
  return 0;
}

int close_waiting(void* cookie) {
  return ::close(static_cast<RowWait*>(cookie)->fd);
}

}  // namespace

ImageFile::ImageFile(int fd, std::FILE* stream, bool regular, bool seekable,
                     std::unique_ptr<RowWait> row_wait)
    : fd_(fd),
      stream_(stream),
      regular_(regular),
      seekable_(seekable),
      row_wait_(std::move(row_wait)) {
  if (regular_) {
    catch_bus_errors();
  }
  buffer_stream();
}

void ImageFile::buffer_stream() {
  if (stream_ != nullptr) {
    // Before the first read; a stream that keeps its own buffer works too.
    stream_buffer_.resize(kStreamBufferBytes);
    if (std::setvbuf(stream_, stream_buffer_.data(), _IOFBF, stream_buffer_.size()) != 0) {
      stream_buffer_.clear();
    }
  }
}

ImageFile::~ImageFile() {
  unmap();
  if (regular_) {
    stop_catching_bus_errors();
  }
  if (stream_ != nullptr) {
    std::fclose(stream_);  // closes fd_ too
  } else if (fd_ >= 0) {
    ::close(fd_);
  }
}

void ImageFile::wait_for_rows_with(std::function<bool()> keep_waiting) {
  if (row_wait_ != nullptr) {
    row_wait_->keep_waiting = std::move(keep_waiting);
  }
}

void ImageFile::unmap() {
  if (map_ != nullptr) {
    ::munmap(const_cast<std::uint8_t*>(map_), map_length_);
  }
  map_ = nullptr;
  map_start_ = 0;
  map_length_ = 0;
}

off_t ImageFile::current_size() const {
  struct stat info {};
  return ::fstat(fd_, &info) == 0 ? info.st_size : 0;
}

bool ImageFile::cover(long from, long to, int row_bytes) {
  if (map_ != nullptr && from >= map_start_ && to <= map_start_ + static_cast<long>(map_length_)) {
    return true;
  }
  // The old window goes first, so that two are never held at once.
  unmap();
  static const long page = ::sysconf(_SC_PAGESIZE);
  const long start = from / page * page;
  const long end = std::min(file_bytes_, std::max(to, from + kWindowRows * row_bytes));
  void* map =
      ::mmap(nullptr, static_cast<std::size_t>(end - start), PROT_READ, MAP_SHARED, fd_, start);
  if (map == MAP_FAILED) {
    read_as_stream();
    return false;
  }
  map_ = static_cast<const std::uint8_t*>(map);
  map_start_ = start;
  map_length_ = static_cast<std::size_t>(end - start);
  most_mapped_ = std::max(most_mapped_, map_length_);
  return true;
}

void ImageFile::read_as_stream() {
  // A file system that cannot map: read it as a stream from here on.
  unmap();
  stream_ = ::fdopen(fd_, "rb");
  if (stream_ == nullptr) {
    file_bytes_ = 0;  // nothing more can be read
    return;
  }
  regular_ = false;
  stop_catching_bus_errors();
  buffer_stream();
  std::fseek(stream_, position_, SEEK_SET);
}

void ImageFile::seek(long offset) {
  if (regular_) {
    // The size is taken once per drawing: a file that grows or shrinks
    // between drawings is drawn as it is at the next one, from a window
    // mapped anew.
    const off_t size = current_size();
    const long bytes = static_cast<long>(size < kMappedBytesLimit ? size : kMappedBytesLimit);
    if (bytes != file_bytes_) {
      unmap();
      file_bytes_ = bytes;
    }
    position_ = offset;
    return;
  }
  if (std::fseek(stream_, offset, SEEK_SET) == 0) {
    partial_row_bytes_ = 0;  // a stream that seeks has no row half read
  }
}

ImageFile::Row ImageFile::next_row(int row_bytes, int first, int count) {
  const std::uint8_t* window = udata_.data();
  const int samples = next_row_in_place(row_bytes, first, count, [&](const Row& row) {
    if (!regular_) {
      window = row.window;  // already in the row buffer
      return;
    }
    const int end = std::min(row.samples, first + count);
    if (end > first) {
      std::memcpy(udata_.data(), row.window, 2 * static_cast<std::size_t>(end - first));
    }
  });
  return Row{window, samples};
}

int ImageFile::stream_row(int row_bytes, int first, RowUse use, void* context) {
  std::size_t got = partial_row_bytes_;
  partial_row_bytes_ = 0;
  got += std::fread(udata_.data() + got, 1, static_cast<std::size_t>(row_bytes) - got, stream_);
  if (got < static_cast<std::size_t>(row_bytes) && row_wait_ != nullptr && row_wait_->gave_up) {
    // Not the end of the stream: the rest of the row comes with the next
    // read. Until then the row has no samples.
    row_wait_->gave_up = false;
    std::clearerr(stream_);
    partial_row_bytes_ = got;
    got = 0;
  }
  const Row row{udata_.data() + 2L * first, static_cast<int>(got / 2)};
  use(context, row);
  return row.samples;
}

int ImageFile::next_row_through(int row_bytes, int first, int count, RowUse use, void* context) {
  if (!regular_) {
    return stream_row(row_bytes, first, use, context);
  }
  for (int attempt = 0;; ++attempt) {
    long got = file_bytes_ - position_;
    got = got < 0 ? 0 : (got > row_bytes ? row_bytes : got);
    const int samples = static_cast<int>(got / 2);
    const int end = samples < first + count ? samples : first + count;
    bool done = false;
    if (end <= first) {
      // No sample in the window: nothing of the mapping is read.
      use(context, Row{udata_.data(), samples});
      done = true;
    } else {
      const long from = position_ + 2L * first;
      if (!cover(from, position_ + 2L * end, row_bytes)) {
        if (!regular_) {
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
    const off_t size = attempt == 0 ? current_size() : 0;
    if (size < file_bytes_) {
      file_bytes_ = size;
    }
  }
}

void ImageFile::prefetch_span(long offset, long bytes) const {
  const long end =
      std::min({offset + bytes, file_bytes_, map_start_ + static_cast<long>(map_length_)});
  for (long at = std::max(offset, map_start_); at < end; at += kCacheLineBytes) {
    __builtin_prefetch(map_ + (at - map_start_));
  }
}

long ImageFile::position() const {
  return regular_ ? position_ : std::ftell(stream_);
}

std::optional<std::array<std::uint8_t, 2>> ImageFile::bytes_at(long offset) const {
  if (!seekable_ || offset < 0) {
    return std::nullopt;
  }
  std::array<std::uint8_t, 2> bytes{};
  ssize_t got = 0;
  do {
    got = ::pread(fd_, bytes.data(), bytes.size(), offset);
  } while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(bytes.size())) {
    return std::nullopt;
  }
  return bytes;
}

OpenedImage open_image(const char* name, RowReads reads,
                       const std::function<bool()>& keep_waiting) {
  OpenedImage result;
  // Non-blocking, so that a FIFO opens at once (there is no writer to wait
  // for here) and a device that would wait for a carrier does not.
  int fd = -1;
  do {
    fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return result;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    return result;
  }
  if (S_ISFIFO(info.st_mode)) {
    // Until a writer comes, a read would see the end of the file at once.
    // A writer shows as data to read, or as a hang-up when it closed again.
    for (;;) {
      pollfd wanted{fd, POLLIN, 0};
      const int ready = ::poll(&wanted, 1, kWriterWaitSlice_ms);
      if (ready > 0 && (wanted.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        break;
      }
      if (!keep_waiting()) {
        ::close(fd);
        result.outcome = OpenedImage::Outcome::kStopped;
        return result;
      }
    }
  }
  // From here reads wait for their data as usual.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

  // A regular file that reports size 0 may still hold data (a /proc file,
  // some FUSE files): a mapping of it would hold nothing, a stream reads it.
  const bool regular = S_ISREG(info.st_mode) && info.st_size > 0 && reads == RowReads::kAuto;
  std::FILE* stream = nullptr;
  std::unique_ptr<RowWait> row_wait;
  if (!regular) {
    if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) {
      // Its writer may stall: reads wait in slices, answering the window.
      row_wait = std::make_unique<RowWait>();
      row_wait->fd = fd;
      stream =
          ::fopencookie(row_wait.get(), "rb",
                        cookie_io_functions_t{read_waiting, nullptr, seek_waiting, close_waiting});
    } else {
      stream = ::fdopen(fd, "rb");
    }
    if (stream == nullptr) {
      ::close(fd);
      return result;
    }
  }
  result.file.reset(new ImageFile(fd, stream, regular, S_ISREG(info.st_mode), std::move(row_wait)));
  result.outcome = OpenedImage::Outcome::kOpen;
  return result;
}

}  // namespace viewer
