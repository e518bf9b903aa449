// The one place that talks to CFITSIO.
#include "fits/fits_image.h"

#include <fcntl.h>
#include <fitsio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

#include "fits/header_check.h"

namespace fits {

namespace {

std::string cfitsio_error(int status) {
  char text[FLEN_STATUS] = "";
  fits_get_errstatus(status, text);
  fits_clear_errmsg();
  return text;
}

// NAXIS = 2, or NAXIS = 3 with one plane.
bool is_2d_image(fitsfile* file, long* width, long* height, int* status) {
  int type = 0;
  if (fits_get_hdu_type(file, &type, status) != 0 || type != IMAGE_HDU) {
    return false;
  }
  int naxis = 0;
  long naxes[3] = {0, 0, 0};
  if (fits_get_img_dim(file, &naxis, status) != 0 || naxis < 2 || naxis > 3) {
    return false;
  }
  if (fits_get_img_size(file, naxis, naxes, status) != 0) {
    return false;
  }
  if (naxis == 3 && naxes[2] != 1) {
    return false;
  }
  *width = naxes[0];
  *height = naxes[1];
  return true;
}

std::string hdu_kind(fitsfile* file) {
  int status = 0;
  int type = 0;
  fits_get_hdu_type(file, &type, &status);
  if (type == ASCII_TBL) {
    return "an ASCII table";
  }
  if (type == BINARY_TBL) {
    return "a binary table";
  }
  int naxis = 0;
  long naxes[9] = {};
  fits_get_img_dim(file, &naxis, &status);
  if (naxis == 0) {
    return "an image with no axes";
  }
  fits_get_img_size(file, naxis > 9 ? 9 : naxis, naxes, &status);
  return "a " + std::to_string(naxis) + "-D image" +
         (naxis == 3 ? " of " + std::to_string(naxes[2]) + " planes" : "");
}

double key_or(fitsfile* file, const char* name, double fallback) {
  int status = 0;
  double value = fallback;
  if (fits_read_key(file, TDOUBLE, name, &value, nullptr, &status) != 0) {
    fits_clear_errmsg();
    return fallback;
  }
  return value;
}

}  // namespace

struct FitsImage::Handle {
  fitsfile* file = nullptr;
  int fd = -1;
  void* memory = nullptr;  // a decompressed file, which CFITSIO reads
  std::size_t memory_bytes = 0;
  ~Handle() {
    int status = 0;
    if (file != nullptr) {
      fits_close_file(file, &status);
    }
    std::free(memory);
    if (fd >= 0) {
      ::close(fd);
    }
  }
};

namespace {

// The file part and the extension part of a name: the name as it stands
// when such a file exists, else the name up to a last "[...]" at its end.
void split_name(const std::string& name, std::string* file, std::string* extension) {
  struct stat info {};
  *file = name;
  extension->clear();
  if (::stat(name.c_str(), &info) == 0 || name.empty() || name.back() != ']') {
    return;
  }
  const std::size_t open = name.rfind('[');
  if (open == std::string::npos || open == 0) {
    return;
  }
  *file = name.substr(0, open);
  *extension = name.substr(open);
}

enum class Packing { kNone, kGzip, kOther };

Packing packing_of(const unsigned char* magic, long count) {
  if (count >= 2 && magic[0] == 0x1f && magic[1] == 0x8b) {
    return Packing::kGzip;
  }
  if (count >= 2 && magic[0] == 0x1f &&
      (magic[1] == 0x9d || magic[1] == 0x1e || magic[1] == 0xa0)) {
    return Packing::kOther;
  }
  if (count >= 4 && magic[0] == 'P' && magic[1] == 'K' && magic[2] == 3 && magic[3] == 4) {
    return Packing::kOther;
  }
  if (count >= 3 && magic[0] == 'B' && magic[1] == 'Z' && magic[2] == 'h') {
    return Packing::kOther;
  }
  return Packing::kNone;
}

// zlib's words for what went wrong, without the "<fd:N>: " it puts before
// them for a file it was handed open: the message names the file already.
std::string zlib_words(gzFile in) {
  int code = 0;
  std::string text = ::gzerror(in, &code);
  if (text.rfind("<fd:", 0) == 0) {
    const std::size_t end = text.find(">: ");
    if (end != std::string::npos) {
      text.erase(0, end + 3);
    }
  }
  return text;
}

// Decompresses the gzip file on `fd` into a malloc'd buffer, refusing one
// that holds more than kMaxDecompressed_bytes, and one whose stream ends
// early or whose trailer (the CRC and length of the data) does not match.
bool gunzip(int fd, void** memory, std::size_t* bytes, std::string* why) {
  const int copy = ::dup(fd);
  gzFile in = copy >= 0 ? ::gzdopen(copy, "rb") : nullptr;
  if (in == nullptr) {
    if (copy >= 0) {
      ::close(copy);
    }
    *why = std::string("cannot decompress it: ") + std::strerror(errno);
    return false;
  }
  ::gzbuffer(in, 256 * 1024);
  std::size_t capacity = 0;
  std::size_t used = 0;
  char* buffer = nullptr;
  for (;;) {
    if (used == capacity) {
      if (capacity >= static_cast<std::size_t>(kMaxDecompressed_bytes)) {
        // One more byte says whether it goes on.
        char probe = 0;
        if (::gzread(in, &probe, 1) == 1) {
          ::gzclose(in);
          std::free(buffer);
          *why = "compressed as a whole, it holds more than " +
                 std::to_string(kMaxDecompressed_bytes >> 20) + " MB: decompress it first (gunzip)";
          return false;
        }
        break;
      }
      capacity = std::min<std::size_t>(std::max<std::size_t>(2 * capacity, 1 << 20),
                                       static_cast<std::size_t>(kMaxDecompressed_bytes));
      char* grown = static_cast<char*>(std::realloc(buffer, capacity));
      if (grown == nullptr) {
        ::gzclose(in);
        std::free(buffer);
        *why = "not enough memory to decompress it";
        return false;
      }
      buffer = grown;
    }
    const unsigned want = static_cast<unsigned>(std::min<std::size_t>(capacity - used, 1 << 24));
    const int got = ::gzread(in, buffer + used, want);
    if (got < 0) {
      *why = "cannot decompress it: " + zlib_words(in);
      ::gzclose(in);
      std::free(buffer);
      return false;
    }
    if (got == 0) {
      break;
    }
    used += static_cast<std::size_t>(got);
  }
  // zlib ends a stream cut short, its trailer too, as if it were whole and
  // says so only here.
  int code = Z_OK;
  ::gzerror(in, &code);
  if (::gzclose(in) != Z_OK || code != Z_OK) {
    std::free(buffer);
    *why = "cannot decompress it: the file ends before its gzip stream does";
    return false;
  }
  *memory = buffer;
  *bytes = used;
  return true;
}

// Moves to the HDU an extension part names: [N] (0 the primary), [NAME] or
// [NAME,VER]. Says why when it cannot.
bool move_to(fitsfile* file, const std::string& extension, std::string* why) {
  const std::string inside = extension.substr(1, extension.size() - 2);
  int status = 0;
  const bool number = !inside.empty() && inside.size() <= 6 &&
                      inside.find_first_not_of("0123456789") == std::string::npos;
  if (number) {
    fits_movabs_hdu(file, std::atoi(inside.c_str()) + 1, nullptr, &status);
  } else {
    std::string name = inside;
    int version = 0;
    const std::size_t comma = inside.find(',');
    if (comma != std::string::npos) {
      name = inside.substr(0, comma);
      const std::string v = inside.substr(comma + 1);
      if (v.empty() || v.size() > 6 || v.find_first_not_of("0123456789") != std::string::npos) {
        *why = extension + ": only an HDU number, a name or a name and version may follow the file";
        return false;
      }
      version = std::atoi(v.c_str());
    }
    if (name.empty() || name.find_first_of("[]():;=<>!&|*#@ ") != std::string::npos) {
      *why = extension + ": only an HDU number, a name or a name and version may follow the file";
      return false;
    }
    fits_movnam_hdu(file, ANY_HDU, name.data(), version, &status);
  }
  if (status != 0) {
    *why = "no HDU " + extension + " to be had (" + cfitsio_error(status) + ")";
    return false;
  }
  return true;
}

}  // namespace

FitsImage::FitsImage(std::unique_ptr<Handle> handle, ImageFacts facts, double bscale, double bzero)
    : handle_(std::move(handle)), facts_(std::move(facts)), bscale_(bscale), bzero_(bzero) {}

FitsImage::~FitsImage() = default;

std::unique_ptr<FitsImage> FitsImage::open(const std::string& name, std::string* why) {
  ImageFacts facts;  // cppcheck-suppress shadowFunction ; the record facts() returns, being filled
  split_name(name, &facts.disk_file, &facts.extension);
  auto handle = std::make_unique<Handle>();
  // Without blocking on a FIFO, and never as a controlling terminal.
  handle->fd = ::open(facts.disk_file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (handle->fd < 0) {
    *why = std::strerror(errno);
    return nullptr;
  }
  struct stat info {};
  if (::fstat(handle->fd, &info) != 0) {
    *why = std::strerror(errno);
    return nullptr;
  }
  if (S_ISDIR(info.st_mode)) {
    *why = std::strerror(EISDIR);
    return nullptr;
  }
  if (!S_ISREG(info.st_mode)) {
    *why = "not a regular file";
    return nullptr;
  }
  const int fd = handle->fd;
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  facts.descriptor = fd;
  facts.reopen_path = "/proc/self/fd/" + std::to_string(fd);

  unsigned char magic[4] = {};
  const long magic_bytes = ::pread(fd, magic, sizeof magic, 0);
  const Packing packing = packing_of(magic, magic_bytes);
  if (packing == Packing::kOther) {
    *why = "compressed as a whole in a form not read here: decompress it first";
    return nullptr;
  }
  std::optional<common::Error> unsafe;
  if (packing == Packing::kGzip) {
    if (!gunzip(fd, &handle->memory, &handle->memory_bytes, why)) {
      return nullptr;
    }
    const char* bytes = static_cast<const char*>(handle->memory);
    const long long size = static_cast<long long>(handle->memory_bytes);
    unsafe = check_headers(
        [bytes, size](long long offset, long count, char* out) {
          const long n = static_cast<long>(std::min<long long>(count, size - offset));
          std::memcpy(out, bytes + offset, static_cast<std::size_t>(n));
          return n;
        },
        size);
    facts.plain_file = false;
  } else {
    unsafe = check_headers(
        [fd](long long offset, long count, char* out) {
          return static_cast<long>(::pread(fd, out, static_cast<std::size_t>(count), offset));
        },
        info.st_size);
  }
  if (unsafe) {
    *why = unsafe->why;
    return nullptr;
  }

  int status = 0;
  if (packing == Packing::kGzip) {
    fits_open_memfile(&handle->file, facts.disk_file.c_str(), READONLY, &handle->memory,
                      &handle->memory_bytes, 0, nullptr, &status);
  } else {
    fits_open_diskfile(&handle->file, facts.reopen_path.c_str(), READONLY, &status);
  }
  if (status != 0) {
    handle->file = nullptr;
    *why = "not a FITS file or unreadable (" + cfitsio_error(status) + ")";
    return nullptr;
  }
  return open_file(std::move(handle), std::move(facts), why);
}

std::unique_ptr<FitsImage> FitsImage::open_file(std::unique_ptr<Handle> handle, ImageFacts facts,
                                                std::string* why) {
  fitsfile* file = handle->file;
  int status = 0;
  const bool named_hdu = !facts.extension.empty();
  if (named_hdu && !move_to(file, facts.extension, why)) {
    return nullptr;
  }
  for (;;) {
    if (is_2d_image(file, &facts.width, &facts.height, &status)) {
      break;
    }
    fits_get_hdu_num(file, &facts.hdu_number);
    if (status != 0) {
      *why = cfitsio_error(status);
      return nullptr;
    }
    if (named_hdu) {
      *why = facts.extension + " is " + hdu_kind(file) + ", not a 2-D image";
      return nullptr;
    }
    if (fits_movrel_hdu(file, 1, nullptr, &status) != 0) {
      *why =
          status == END_OF_FILE ? std::string("no HDU holds a 2-D image") : cfitsio_error(status);
      return nullptr;
    }
  }
  fits_get_hdu_num(file, &facts.hdu_number);
  LONGLONG header_start = 0;
  LONGLONG data_start = 0;
  LONGLONG data_end = 0;
  fits_get_img_type(file, &facts.bitpix, &status);
  fits_get_hduaddrll(file, &header_start, &data_start, &data_end, &status);
  facts.tile_compressed = fits_is_compressed_image(file, &status) != 0;
  if (status != 0) {
    *why = cfitsio_error(status);
    return nullptr;
  }
  facts.data_offset_bytes = data_start;
  if (facts.width <= 0 || facts.height <= 0) {
    *why = "the image is empty (" + std::to_string(facts.width) + " x " +
           std::to_string(facts.height) + ")";
    return nullptr;
  }
  if (facts.width > kMaxSide || facts.height > kMaxSide) {
    *why = std::to_string(facts.width) + " x " + std::to_string(facts.height) +
           ": a side above the " + std::to_string(kMaxSide) + " pixels taken";
    return nullptr;
  }
  const double bscale = key_or(file, "BSCALE", 1.0);
  const double bzero = key_or(file, "BZERO", 0.0);
  if (facts.bitpix > 0) {
    long long blank = 0;
    int blank_status = 0;
    if (fits_read_key(file, TLONGLONG, "BLANK", &blank, nullptr, &blank_status) == 0) {
      facts.has_blank = true;
      facts.blank = blank;
    }
    fits_clear_errmsg();
  }
  return std::unique_ptr<FitsImage>(new FitsImage(std::move(handle), facts, bscale, bzero));
}

std::unique_ptr<FitsImage> FitsImage::another_handle() const {
  if (handle_->memory != nullptr) {
    return nullptr;
  }
  auto handle = std::make_unique<Handle>();
  int status = 0;
  fits_open_diskfile(&handle->file, facts_.reopen_path.c_str(), READONLY, &status);
  if (status != 0) {
    handle->file = nullptr;
    fits_clear_errmsg();
    return nullptr;
  }
  if (fits_movabs_hdu(handle->file, facts_.hdu_number, nullptr, &status) != 0) {
    fits_clear_errmsg();
    return nullptr;
  }
  std::unique_ptr<FitsImage> other(new FitsImage(std::move(handle), facts_, bscale_, bzero_));
  other->use_values(values_);
  return other;
}

void FitsImage::use_values(Values values) {
  values_ = values;
  int status = 0;
  if (values == Values::kStored) {
    fits_set_bscale(handle_->file, 1.0, 0.0, &status);
  } else {
    fits_set_bscale(handle_->file, bscale_, bzero_, &status);
  }
}

bool FitsImage::read_as(int type, long x, long y, long count, bool blank_as_nan, void* blank,
                        void* out, std::string* why) {
  LONGLONG first[3] = {x + 1, y + 1, 1};
  int any_blank = 0;
  int status = 0;
  // Floating-point NaN of a plain image needs no checking: it reads as NaN
  // as it stands. A compressed float image keeps its blanks as ZBLANK
  // values in its tiles, which CFITSIO gives as numbers unless asked for a
  // null value.
  const bool check = blank_as_nan && (facts_.bitpix > 0 || facts_.tile_compressed);
  if (fits_read_pixll(handle_->file, type, first, count, check ? blank : nullptr, out, &any_blank,
                      &status) != 0) {
    *why = "reading row " + std::to_string(y + 1) + ": " + cfitsio_error(status);
    return false;
  }
  return true;
}

bool FitsImage::read(long x, long y, long count, bool blank_as_nan, double* out, std::string* why) {
  double blank = std::numeric_limits<double>::quiet_NaN();
  return read_as(TDOUBLE, x, y, count, blank_as_nan, &blank, out, why);
}

bool FitsImage::read(long x, long y, long count, bool blank_as_nan, float* out, std::string* why) {
  float blank = std::numeric_limits<float>::quiet_NaN();
  return read_as(TFLOAT, x, y, count, blank_as_nan, &blank, out, why);
}

}  // namespace fits
