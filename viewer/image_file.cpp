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
// header + one row, so a mapping of this many bytes holds every row there
// is to draw, whatever the file's size.
constexpr off_t kMappedBytesLimit = off_t{1} << 28;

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

ImageFile::ImageFile(int fd, std::FILE* stream, bool regular, bool seekable)
    : fd_(fd), stream_(stream), regular_(regular), seekable_(seekable) {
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

void ImageFile::unmap() {
  if (map_ != nullptr) {
    ::munmap(const_cast<std::uint8_t*>(map_), map_length_);
  }
  map_ = nullptr;
  map_length_ = 0;
  map_bytes_ = 0;
}

off_t ImageFile::current_size() const {
  struct stat info {};
  return ::fstat(fd_, &info) == 0 ? info.st_size : 0;
}

void ImageFile::remap(off_t size) {
  const auto wanted = static_cast<std::size_t>(size < kMappedBytesLimit ? size : kMappedBytesLimit);
  if (wanted == map_length_ && wanted == map_bytes_ && (map_ != nullptr || wanted == 0)) {
    return;
  }
  unmap();
  if (wanted == 0) {
    return;
  }
  void* map = ::mmap(nullptr, wanted, PROT_READ, MAP_SHARED, fd_, 0);
  if (map == MAP_FAILED) {
    // A file system that cannot map: read it as a stream from now on.
    stream_ = ::fdopen(fd_, "rb");
    if (stream_ != nullptr) {
      regular_ = false;
      stop_catching_bus_errors();
      buffer_stream();
    }
    return;
  }
  map_ = static_cast<const std::uint8_t*>(map);
  map_length_ = wanted;
  map_bytes_ = wanted;
}

void ImageFile::seek(long offset) {
  if (regular_) {
    // The size is taken once per drawing: a file that grows or shrinks
    // between drawings is drawn as it is at the next one.
    remap(current_size());
  }
  if (!regular_) {
    std::fseek(stream_, offset, SEEK_SET);
    return;
  }
  position_ = offset;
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

int ImageFile::next_row_through(int row_bytes, int first, int count, RowUse use, void* context) {
  if (!regular_) {
    const std::size_t got =
        std::fread(udata_.data(), 1, static_cast<std::size_t>(row_bytes), stream_);
    const Row row{udata_.data() + 2L * first, static_cast<int>(got / 2)};
    use(context, row);
    return row.samples;
  }
  for (int attempt = 0;; ++attempt) {
    long got = static_cast<long>(map_bytes_) - position_;
    got = got < 0 ? 0 : (got > row_bytes ? row_bytes : got);
    const int samples = static_cast<int>(got / 2);
    const int end = samples < first + count ? samples : first + count;
    bool done = false;
    if (end <= first) {
      // No sample in the window: nothing of the mapping is read.
      use(context, Row{udata_.data(), samples});
      done = true;
    } else {
      done = use_mapped_row(use, context, Row{map_ + position_ + 2L * first, samples});
    }
    if (done) {
      position_ += got;
      prefetch_span(position_ + kRowsAhead * row_bytes + 2L * first, 2L * count);
      return samples;
    }
    // The file was cut shorter during the drawing: read on to its new end.
    const off_t size = attempt == 0 ? current_size() : 0;
    if (static_cast<std::size_t>(size) < map_bytes_) {
      map_bytes_ = static_cast<std::size_t>(size);
    }
  }
}

void ImageFile::prefetch_span(long offset, long bytes) const {
  const long end = std::min(offset + bytes, static_cast<long>(map_bytes_));
  for (long at = offset; at < end; at += kCacheLineBytes) {
    __builtin_prefetch(map_ + at);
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

  const bool regular = S_ISREG(info.st_mode) && reads == RowReads::kAuto;
  std::FILE* stream = nullptr;
  if (!regular) {
    stream = ::fdopen(fd, "rb");
    if (stream == nullptr) {
      ::close(fd);
      return result;
    }
  }
  result.file.reset(new ImageFile(fd, stream, regular, S_ISREG(info.st_mode)));
  result.outcome = OpenedImage::Outcome::kOpen;
  return result;
}

}  // namespace viewer
