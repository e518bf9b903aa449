// The one place that talks to CFITSIO.
#include "fits/fits_image.h"

#include <fitsio.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>

#include "common/platform/descriptor.h"
#include "fits/header_check.h"
#include "fits/platform/frame_file.h"
#include "fits/platform/gunzip.h"
#include "fits/star.h"

namespace fits {

namespace {

// Opens a FITS file, chooses the HDU holding the image, collects its facts and reads its header
// and pixels. The open step has the headers checked before CFITSIO gets the file, then open_file
// picks the HDU, fills ImageFacts and hands the Handle to the new FitsImage. Reads pass through
// read_as, which uses the plane set by select_plane and the scaling set by use_values. CFITSIO
// calls do nothing once their status is non-zero, so several calls may share one check; its
// message stack is shared by all files, so failures that are tolerated clear it.
std::string cfitsio_error(int status) {
  char text[FLEN_STATUS] = "";
  fits_get_errstatus(status, text);
  fits_clear_errmsg();
  return text;
}

// NAXIS = 2, or NAXIS = 3 with one plane; with `cubes`, NAXIS = 3 or more
// with any number of planes and every further axis 1, its planes in *planes.
bool is_2d_image(fitsfile* file, bool cubes, long* width, long* height, long* planes, int* status) {
  // False has two meanings, told apart by *status: non-zero when a CFITSIO call failed, still zero
  // when the HDU simply holds something else. The outputs are written only on true.
  int type = 0;
  if (fits_get_hdu_type(file, &type, status) != 0 || type != IMAGE_HDU) {
    return false;
  }
  int naxis = 0;
  long naxes[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  // The upper bound of 9 is also the length of naxes, so the size call below cannot write past it.
  if (fits_get_img_dim(file, &naxis, status) != 0 || naxis < 2 || naxis > (cubes ? 9 : 3)) {
    return false;
  }
  if (fits_get_img_size(file, naxis, naxes, status) != 0) {
    return false;
  }
  if (std::any_of(naxes + 3, naxes + naxis, [](long n) { return n != 1; })) {
    return false;
  }
  // A cube without planes (NAXIS3 = 0) is refused either way; NAXIS3 = 5 passes only with `cubes`.
  const long depth = naxis >= 3 ? naxes[2] : 1;
  if (depth < 1 || (depth != 1 && !cubes)) {
    return false;
  }
  *width = naxes[0];
  *height = naxes[1];
  *planes = depth;
  return true;
}

// Words for an error message only. The status is its own and goes unchecked: after a failed call
// the zeros set here stand, and the text is merely less exact.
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
  // Asks for nine axes at most, the room naxes has, though the text still gives the true NAXIS.
  fits_get_img_size(file, naxis > 9 ? 9 : naxis, naxes, &status);
  return "a " + std::to_string(naxis) + "-D image" +
         (naxis == 3 ? " of " + std::to_string(naxes[2]) + " planes" : "");
}

// Which of `names` the current HDU's header holds, found in one pass over
// its cards: CFITSIO looks for an absent keyword through every card, which
// on a header of many thousand HISTORY cards costs more than the rest of
// the opening.
template <std::size_t kCount>
std::array<bool, kCount> keywords_held(fitsfile* file,
                                       const std::array<const char*, kCount>& names) {
  std::array<bool, kCount> held{};
  int status = 0;
  int count = 0;
  if (fits_get_hdrspace(file, &count, nullptr, &status) != 0) {
    fits_clear_errmsg();
    // Claiming every keyword costs only time: key_or then looks for each one and falls back when
    // it is absent.
    held.fill(true);  // not known: each is looked for
    return held;
  }
  char card[FLEN_CARD] = {};
  // CFITSIO numbers header records from 1, so the last one is `count` itself.
  for (int i = 1; i <= count; ++i) {
    if (fits_read_record(file, i, card, &status) != 0) {
      fits_clear_errmsg();
      held.fill(true);
      return held;
    }
    for (std::size_t k = 0; k < kCount; ++k) {
      const std::size_t length = std::strlen(names[k]);
      // The character after the name must end it, so GAIN does not match a GAINX card. An
      // eight-letter name such as SATURATE is followed directly by its equals sign.
      if (strncasecmp(card, names[k], length) == 0 &&
          (card[length] == ' ' || card[length] == '=')) {
        held[k] = true;
      }
    }
  }
  return held;
}

// A keyword that is absent or cannot be read as a number gives the fallback. The failure stays in
// the local status, so it does not stop the caller's later CFITSIO calls.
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

// Owns all that an open CFITSIO file depends on. Early returns while opening rely on its
// destructor to close the file and free the memory, so `file` must be null or a file really open.
struct FitsImage::Handle {
  fitsfile* file = nullptr;
  common::Descriptor fd;   // closed after the file and the memory
  void* memory = nullptr;  // a decompressed file, which CFITSIO reads
  std::size_t memory_bytes = 0;
  // One read at a time through the handle, whatever thread asks: CFITSIO
  // keeps a handle's place and buffers in it. Each making thread reads
  // through a handle of its own, so this is seldom waited on.
  std::mutex reading;
  ~Handle() {
    int status = 0;
    if (file != nullptr) {
      fits_close_file(file, &status);
    }
    // Freed only after the close, since CFITSIO reads from this memory until then. For a file not
    // decompressed it is null, which free accepts.
    std::free(memory);
  }
};

namespace {

// Moves to the HDU an extension part names: [N] (0 the primary), [NAME] or
// [NAME,VER]. Says why when it cannot.
std::optional<common::Error> move_to(fitsfile* file, const std::string& extension) {
  const std::string inside = extension.substr(1, extension.size() - 2);
  int status = 0;
  // At most six digits keeps the value well within int for atoi. Anything else, a longer number
  // included, is taken as a name.
  const bool number = !inside.empty() && inside.size() <= 6 &&
                      inside.find_first_not_of("0123456789") == std::string::npos;
  if (number) {
    // The part counts from 0 and CFITSIO from 1: [0] moves to HDU 1, the primary, and [2] to HDU
    // 3.
    fits_movabs_hdu(file, std::atoi(inside.c_str()) + 1, nullptr, &status);
  } else {
    std::string name = inside;
    // Version 0 tells CFITSIO to match on the name alone, so [SCI] finds the first HDU of that
    // name while [SCI,2] also needs EXTVER 2.
    int version = 0;
    const std::size_t comma = inside.find(',');
    if (comma != std::string::npos) {
      name = inside.substr(0, comma);
      const std::string v = inside.substr(comma + 1);
      if (v.empty() || v.size() > 6 || v.find_first_not_of("0123456789") != std::string::npos) {
        return common::Error{
            extension + ": only an HDU number, a name or a name and version may follow the file"};
      }
      version = std::atoi(v.c_str());
    }
    // Keeps filter and section syntax out of the name: [SCI;1:10] is refused here and not looked
    // up.
    if (name.empty() || name.find_first_of("[]():;=<>!&|*#@ ") != std::string::npos) {
      return common::Error{
          extension + ": only an HDU number, a name or a name and version may follow the file"};
    }
    fits_movnam_hdu(file, ANY_HDU, name.data(), version, &status);
  }
  if (status != 0) {
    return common::Error{"no HDU " + extension + " to be had (" + cfitsio_error(status) + ")"};
  }
  return std::nullopt;
}

}  // namespace

// values_ starts as kPhysical with no call to use_values, because a newly opened CFITSIO file
// applies BSCALE and BZERO by itself.
FitsImage::FitsImage(std::unique_ptr<Handle> handle, ImageFacts facts, double bscale, double bzero)
    : handle_(std::move(handle)), facts_(std::move(facts)), bscale_(bscale), bzero_(bzero) {}

// Defined here because deleting the unique_ptr needs the whole Handle type, which the header only
// declares.
FitsImage::~FitsImage() = default;

namespace {

// The reason the headers are not to be handed to CFITSIO, if any: those of
// the decompressed file in `memory` when there is one, else those of the
// file on `fd`.
std::optional<common::Error> header_refusal(const void* memory, std::size_t memory_bytes, int fd,
                                            long long file_bytes) {
  if (memory != nullptr) {
    const char* bytes = static_cast<const char*>(memory);
    const long long size = static_cast<long long>(memory_bytes);
    return check_headers(
        [bytes, size](long long offset, long count, char* out) {
          // Near the end the read is cut short as a file's would be: with 5000 bytes, 2880 asked
          // for at offset 2880 gives 2120.
          const long n = static_cast<long>(std::min<long long>(count, size - offset));
          std::memcpy(out, bytes + offset, static_cast<std::size_t>(n));
          return n;
        },
        size);
  }
  return check_headers(
      [fd](long long offset, long count, char* out) {
        // pread takes its offset as an argument and leaves the descriptor's own position alone.
        // Its result goes on unchanged, -1 for a failure included.
        return static_cast<long>(::pread(fd, out, static_cast<std::size_t>(count), offset));
      },
      file_bytes);
}

}  // namespace

common::Result<std::unique_ptr<FitsImage>> FitsImage::open(const std::string& name, Planes planes) {
  NameParts parts = split_name(name);
  common::Result<FrameFile> opened = open_frame_file(parts.file);
  if (!opened) {
    return opened.error();
  }
  ImageFacts facts;  // cppcheck-suppress shadowFunction ; the record facts() returns, being filled
  facts.disk_file = std::move(parts.file);
  facts.extension = std::move(parts.extension);
  // Only the number is kept here; ownership moves to the handle just below. It stays usable as
  // long as that handle lives, and nothing may close it through the facts.
  facts.descriptor = opened->descriptor.get();
  facts.reopen_path = opened->reopen_path;
  auto handle = std::make_unique<Handle>();
  handle->fd = std::move(opened->descriptor);

  const Packing packing = packing_of(handle->fd.get());
  if (packing == Packing::kOther) {
    return common::Error{"compressed as a whole in a form not read here: decompress it first"};
  }
  std::string why;
  if (packing == Packing::kGzip) {
    // The buffer goes straight into the handle, so later error returns release it.
    if (!gunzip(handle->fd.get(), &handle->memory, &handle->memory_bytes, &why)) {
      return common::Error{why};
    }
    facts.plain_file = false;
  }
  if (std::optional<common::Error> unsafe = header_refusal(handle->memory, handle->memory_bytes,
                                                           handle->fd.get(), opened->size_bytes)) {
    return *unsafe;
  }

  int status = 0;
  if (packing == Packing::kGzip) {
    // CFITSIO keeps the addresses of these two members, not just their values, so the Handle must
    // stay where it is on the heap. With no reallocation function given, it cannot grow the
    // buffer.
    fits_open_memfile(&handle->file, facts.disk_file.c_str(), READONLY, &handle->memory,
                      &handle->memory_bytes, 0, nullptr, &status);
  } else {
    // The diskfile call takes the path literally, so brackets or other CFITSIO syntax in it have
    // no meaning.
    fits_open_diskfile(&handle->file, facts.reopen_path.c_str(), READONLY, &status);
  }
  if (status != 0) {
    // Makes sure the destructor does not try to close a file that never opened.
    handle->file = nullptr;
    return common::Error{"not a FITS file or unreadable (" + cfitsio_error(status) + ")"};
  }
  return open_file(std::move(handle), std::move(facts), planes);
}

common::Result<std::unique_ptr<FitsImage>> FitsImage::open_file(std::unique_ptr<Handle> handle,
                                                                ImageFacts facts, Planes planes) {
  fitsfile* file = handle->file;
  int status = 0;
  // A named HDU is the only one tried; without a name the loop below goes on from HDU to HDU until
  // one fits.
  const bool named_hdu = !facts.extension.empty();
  if (named_hdu) {
    if (std::optional<common::Error> missing = move_to(file, facts.extension)) {
      return *missing;
    }
  }
  for (;;) {
    if (is_2d_image(file, planes == Planes::kMany, &facts.width, &facts.height, &facts.planes,
                    &status)) {
      break;
    }
    fits_get_hdu_num(file, &facts.hdu_number);
    // Separates a read failure from an HDU of another kind; only the latter lets the search go on.
    if (status != 0) {
      return common::Error{cfitsio_error(status)};
    }
    if (named_hdu) {
      return common::Error{facts.extension + " is " + hdu_kind(file) + ", not a 2-D image"};
    }
    // Stepping past the last HDU gives END_OF_FILE, which here means that the search found
    // nothing.
    if (fits_movrel_hdu(file, 1, nullptr, &status) != 0) {
      return common::Error{status == END_OF_FILE ? std::string("no HDU holds a 2-D image")
                                                 : cfitsio_error(status)};
    }
  }
  // Kept in CFITSIO's count from 1, since another_handle passes it back to fits_movabs_hdu.
  fits_get_hdu_num(file, &facts.hdu_number);
  LONGLONG header_start = 0;
  LONGLONG data_start = 0;
  LONGLONG data_end = 0;
  fits_get_img_type(file, &facts.bitpix, &status);
  fits_get_hduaddrll(file, &header_start, &data_start, &data_end, &status);
  facts.tile_compressed = fits_is_compressed_image(file, &status) != 0;
  if (status != 0) {
    return common::Error{cfitsio_error(status)};
  }
  facts.header_offset_bytes = header_start;
  facts.data_offset_bytes = data_start;
  // Stays fixed from here on, while data_offset_bytes moves with select_plane.
  facts.first_plane_offset_bytes = data_start;
  facts.data_bytes = data_end - data_start;
  if (facts.tile_compressed) {
    long tiles[3] = {0, 0, 0};
    if (fits_get_tile_dim(file, 2, tiles, &status) != 0) {
      return common::Error{cfitsio_error(status)};
    }
    facts.tile_width = tiles[0];
    facts.tile_height = tiles[1];
  }
  // is_2d_image checks the depth but not the sides, so a zero NAXIS1 or NAXIS2 gets this far.
  if (facts.width <= 0 || facts.height <= 0) {
    return common::Error{"the image is empty (" + std::to_string(facts.width) + " x " +
                         std::to_string(facts.height) + ")"};
  }
  if (facts.width > kMaxSide || facts.height > kMaxSide) {
    return common::Error{std::to_string(facts.width) + " x " + std::to_string(facts.height) +
                         ": a side above the " + std::to_string(kMaxSide) + " pixels taken"};
  }
  // The order of the names matters: the indexes passed to held_or below, and held[5] for BLANK,
  // refer to it.
  const std::array<bool, 6> held = keywords_held(
      file, std::array<const char*, 6>{"BSCALE", "BZERO", "SATURATE", "DATAMAX", "GAIN", "BLANK"});
  const auto held_or = [&](std::size_t k, const char* name, double fallback) {
    return held[k] ? key_or(file, name, fallback) : fallback;
  };
  const double bscale = held_or(0, "BSCALE", 1.0);
  const double bzero = held_or(1, "BZERO", 0.0);
  facts.bscale = bscale;
  facts.bzero = bzero;
  // A card that holds no usable number counts as absent.
  const double ceiling = stored_type_ceiling(facts.bitpix, bscale, bzero);
  // The inner call supplies the outer one's fallback: without SATURATE, a DATAMAX of 60000 gives
  // 60000, and with neither the ceiling is used. An infinite or NaN result also ends at the
  // ceiling.
  const double saturate = held_or(2, "SATURATE", held_or(3, "DATAMAX", ceiling));
  facts.saturation = std::isfinite(saturate) ? saturate : ceiling;
  const double gain = held_or(4, "GAIN", 1.0);
  // A zero, negative or non-finite gain is replaced by 1.
  facts.gain = std::isfinite(gain) && gain > 0.0 ? gain : 1.0;
  // FITS defines BLANK for integer images only, so on a floating-point image the card is ignored.
  if (facts.bitpix > 0 && held[5]) {
    long long blank = 0;
    // A status of its own: an unreadable BLANK leaves has_blank false and does not fail the
    // opening.
    int blank_status = 0;
    if (fits_read_key(file, TLONGLONG, "BLANK", &blank, nullptr, &blank_status) == 0) {
      facts.has_blank = true;
      facts.blank = blank;
    }
    fits_clear_errmsg();
  }
  // The constructor is private, so make_unique could not call it.
  return std::unique_ptr<FitsImage>(
      new FitsImage(std::move(handle), std::move(facts), bscale, bzero));
}

std::unique_ptr<FitsImage> FitsImage::another_handle() const {
  // A file decompressed into memory cannot be had again through reopen_path, which names the
  // compressed one.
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
  // The copied facts carry the selected plane along, so both read the same one. They also carry
  // the first image's descriptor number, which the new handle does not own, so header() on the
  // copy needs the first image still open.
  std::unique_ptr<FitsImage> other(new FitsImage(std::move(handle), facts_, bscale_, bzero_));
  // Scaling belongs to each CFITSIO file, so the fresh one has to be told which values to give.
  other->use_values(values_);
  return other;
}

// Counts from the first plane each time, so repeated calls do not add up. For a 100 x 50 image of
// BITPIX -32, plane 2 starts 2 x 100 x 50 x 4 = 40000 bytes after the first. The plane is not
// checked here: the caller compares it with facts().planes.
void FitsImage::select_plane(long plane) {
  facts_.plane = plane;
  const long long pixel_bytes = std::abs(facts_.bitpix) / 8;
  facts_.data_offset_bytes = facts_.first_plane_offset_bytes + static_cast<long long>(plane) *
                                                                   facts_.width * facts_.height *
                                                                   pixel_bytes;
}

common::Result<std::string> FitsImage::header() const {
  if (facts_.tile_compressed) {
    char* cards = nullptr;
    int count = 0;
    int status = 0;
    if (fits_convert_hdr2str(handle_->file, 0, nullptr, 0, &cards, &count, &status) != 0) {
      if (cards != nullptr) {
        fits_free_memory(cards, &status);
      }
      return common::Error{"reading its header: " + cfitsio_error(status)};
    }
    // The cards counted include END.
    std::string text(cards, static_cast<std::size_t>(count) * 80);
    // CFITSIO allocated the cards, so it frees them, once the string has its copy.
    fits_free_memory(cards, &status);
    return text;
  }
  const long long start = facts_.header_offset_bytes;
  // Measured to the first plane and not to data_offset_bytes, which would take in pixel data once
  // a later plane is selected.
  const auto bytes = static_cast<std::size_t>(facts_.first_plane_offset_bytes - start);
  std::string text(bytes, ' ');
  if (handle_->memory != nullptr) {
    std::memcpy(text.data(), static_cast<const char*>(handle_->memory) + start, bytes);
    return text;
  }
  std::size_t done = 0;
  while (done < bytes) {
    // One pread may give fewer bytes than asked for, so the loop carries on from `done`. An
    // interrupted call is repeated, and 0 means the end of the file came too early.
    const ssize_t got = ::pread(facts_.descriptor, text.data() + done, bytes - done,
                                static_cast<off_t>(start + static_cast<long long>(done)));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return common::Error{std::string("reading its header: ") +
                           (got < 0 ? std::strerror(errno) : "the file is shorter than it was")};
    }
    done += static_cast<std::size_t>(got);
  }
  return text;
}

// Changes only how CFITSIO converts later reads; the file is untouched. Call it between reads, as
// it does not take the mutex that read_as holds.
void FitsImage::use_values(Values values) {
  values_ = values;
  int status = 0;
  if (values == Values::kStored) {
    // A scale of 1 and a zero of 0 switch the conversion off: with BZERO 32768, a stored -32768
    // then reads as -32768 and not as 0.
    fits_set_bscale(handle_->file, 1.0, 0.0, &status);
  } else {
    fits_set_bscale(handle_->file, bscale_, bzero_, &status);
  }
}

bool FitsImage::read_as(int type, long x, long y, long count, bool blank_as_nan, void* blank,
                        void* out, std::string* why) {
  // CFITSIO counts pixels from 1, in the order column, row, plane: x 0, y 4 of plane 0 is {1, 5,
  // 1}.
  LONGLONG first[3] = {x + 1, y + 1, facts_.plane + 1};
  int any_blank = 0;
  int status = 0;
  // Floating-point NaN of a plain image needs no checking: it reads as NaN
  // as it stands. A compressed float image keeps its blanks as ZBLANK
  // values in its tiles, which CFITSIO gives as numbers unless asked for a
  // null value.
  const bool check = blank_as_nan && (facts_.bitpix > 0 || facts_.tile_compressed);
  const std::lock_guard<std::mutex> one_reader(handle_->reading);
  // A null pointer in place of the blank value turns CFITSIO's null checking off. The any_blank
  // result is required by the call but not used.
  if (fits_read_pixll(handle_->file, type, first, count, check ? blank : nullptr, out, &any_blank,
                      &status) != 0) {
    *why = "reading row " + std::to_string(y + 1) + ": " + cfitsio_error(status);
    return false;
  }
  return true;
}

bool FitsImage::read(long x, long y, long count, bool blank_as_nan, double* out, std::string* why) {
  // The blank must have the same type as the output, since read_as passes both on as untyped
  // pointers; the type code, the blank and `out` have to agree.
  double blank = std::numeric_limits<double>::quiet_NaN();
  return read_as(TDOUBLE, x, y, count, blank_as_nan, &blank, out, why);
}

bool FitsImage::read(long x, long y, long count, bool blank_as_nan, float* out, std::string* why) {
  float blank = std::numeric_limits<float>::quiet_NaN();
  return read_as(TFLOAT, x, y, count, blank_as_nan, &blank, out, why);
}

}  // namespace fits
