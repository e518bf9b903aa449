#include "viewer/image_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace viewer {

namespace {

// No row read reaches past (32767 rows - 1) x 4096 bytes + a 65535-byte
// header + one row, so a mapping of this many bytes holds every row there
// is to draw, whatever the file's size.
constexpr off_t kMappedBytesLimit = off_t{1} << 28;

// How long one wait for a FIFO's writer lasts before the window is answered.
constexpr int kWriterWaitSlice_ms = 20;

}  // namespace

ImageFile::ImageFile(int fd, std::FILE* stream, bool regular, bool seekable)
    : fd_(fd), stream_(stream), regular_(regular), seekable_(seekable) {}

ImageFile::~ImageFile() {
  if (map_ != nullptr) {
    ::munmap(const_cast<std::uint8_t*>(map_), map_bytes_);
  }
  if (stream_ != nullptr) {
    std::fclose(stream_);  // closes fd_ too
  } else if (fd_ >= 0) {
    ::close(fd_);
  }
}

void ImageFile::remap(off_t size) {
  const auto wanted = static_cast<std::size_t>(size < kMappedBytesLimit ? size : kMappedBytesLimit);
  if (wanted == map_bytes_ && (map_ != nullptr || wanted == 0)) {
    return;
  }
  if (map_ != nullptr) {
    ::munmap(const_cast<std::uint8_t*>(map_), map_bytes_);
    map_ = nullptr;
    map_bytes_ = 0;
  }
  if (wanted == 0) {
    return;
  }
  void* map = ::mmap(nullptr, wanted, PROT_READ, MAP_SHARED, fd_, 0);
  if (map == MAP_FAILED) {
    // A file system that cannot map: read it as a stream from now on.
    stream_ = ::fdopen(fd_, "rb");
    if (stream_ != nullptr) {
      regular_ = false;
    }
    return;
  }
  map_ = static_cast<const std::uint8_t*>(map);
  map_bytes_ = wanted;
}

void ImageFile::seek(long offset) {
  if (regular_) {
    // The size is taken once per drawing: a file that grows or shrinks
    // between drawings is drawn as it is at the next one.
    struct stat info {};
    remap(::fstat(fd_, &info) == 0 ? info.st_size : 0);
  }
  if (!regular_) {
    std::fseek(stream_, offset, SEEK_SET);
    return;
  }
  position_ = offset;
}

ImageFile::Row ImageFile::next_row(int row_bytes, int first) {
  if (!regular_) {
    // A short read (the end of the file) supplies only the samples it read.
    const std::size_t got =
        std::fread(udata_.data(), 1, static_cast<std::size_t>(row_bytes), stream_);
    return Row{udata_.data() + 2 * first, static_cast<int>(got / 2)};
  }
  const long mapped = static_cast<long>(map_bytes_);
  long got = mapped - position_;
  got = got < 0 ? 0 : (got > row_bytes ? row_bytes : got);
  const int samples = static_cast<int>(got / 2);
  const Row row{samples > first ? map_ + position_ + 2 * first : nullptr, samples};
  position_ += got;
  return row;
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
