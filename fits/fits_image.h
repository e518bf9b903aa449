// A 2-D image in a FITS file, read through CFITSIO: the facts Morvik needs to
// read the pixels itself, and the pixels row by row for everything else.
// The one file that calls CFITSIO; it reads the file and nothing else.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "common/error.h"

namespace fits {

// The longest side of an image taken: its rows are summed in arrays as long.
inline constexpr long kMaxSide = 1L << 20;

struct ImageFacts {
  std::string disk_file;  // the file on disk: the name as given, without its extension part
  std::string extension;  // the [ext] part as given, brackets and all; "" when none
  // The file as opened, and the same open file under a name of its own,
  // for reading it again.
  int descriptor = -1;
  std::string reopen_path;
  int hdu_number = 1;  // 1 is the primary HDU
  int bitpix = 0;
  long width = 0;                          // NAXIS1
  long height = 0;                         // NAXIS2
  long long header_offset_bytes = 0;       // where the chosen HDU's header starts in the file
  long long data_offset_bytes = 0;         // where the chosen plane's data starts in the file
  long planes = 1;                         // NAXIS3 of a cube, else 1
  long plane = 0;                          // the plane read, from 0
  long long first_plane_offset_bytes = 0;  // where the HDU's data starts
  bool tile_compressed = false;            // a compressed image HDU (a binary table underneath)
  long long data_bytes = 0;  // the chosen HDU's data as stored (a compressed one's table)
  long tile_width = 0;       // a compressed image's tiles (ZTILE1, ZTILE2)
  long tile_height = 0;
  // The pixels are in disk_file as they stand, not in a file compressed as a
  // whole.
  bool plain_file = true;
  bool has_blank = false;  // an integer image with a BLANK keyword
  long long blank = 0;
  // What a star measurement needs of the frame, physical values: the value
  // a pixel saturates at (the SATURATE or else the DATAMAX card, else the
  // largest the stored type holds after BSCALE and BZERO), and the
  // electrons per unit (the GAIN card, else 1).
  double saturation = 0.0;
  double gain = 1.0;
  // Physical values are bscale x stored + bzero (BSCALE and BZERO).
  double bscale = 1.0;
  double bzero = 0.0;
};

// Which images open takes: 2-D ones only, or cubes of planes too.
enum class Planes { kOne, kMany };

// Which values the reads return.
enum class Values {
  kStored,    // the samples as they are in the file, before BSCALE and BZERO
  kPhysical,  // BSCALE and BZERO applied
};

class FitsImage {
 public:
  // Opens FILE and moves to the image: the one named by a trailing [N],
  // [EXTNAME] or [EXTNAME,VER], or else the first HDU holding a 2-D image.
  // The file itself is opened (a name that exists as it stands has no
  // extension part), and only when it is a regular file; CFITSIO's other
  // syntax (filters, output files, URLs) is not taken. Every header is
  // checked before CFITSIO reads it; a file compressed as a whole is
  // decompressed here, up to kMaxDecompressed_bytes (fits/platform/gunzip.h).
  // On failure, why.
  // With Planes::kMany a 3-D image (NAXIS3 > 1, any further axes 1) is
  // taken too, its first plane read until select_plane says another.
  static common::Result<std::unique_ptr<FitsImage>> open(const std::string& name,
                                                         Planes planes = Planes::kOne);
  ~FitsImage();
  FitsImage(const FitsImage&) = delete;
  FitsImage& operator=(const FitsImage&) = delete;

  const ImageFacts& facts() const { return facts_; }

  void use_values(Values values);

  // From now on the reads are of plane `plane` (from 0) of a cube, and
  // facts().data_offset_bytes is where it starts.
  void select_plane(long plane);

  // The physical value of a stored integer sample, as a read of physical
  // values gives it (BSCALE and BZERO applied); nothing for the BLANK value.
  std::optional<double> physical(long long stored) const {
    if (facts_.has_blank && stored == facts_.blank) {
      return std::nullopt;
    }
    return static_cast<double>(stored) * bscale_ + bzero_;
  }

  // The image's header as its 80-character cards, END and what follows it
  // in its last block included: the bytes stored in the file. For a
  // tile-compressed image, the header of the image it holds, as
  // decompressing it would write it (the table's keywords turned back into
  // the image's), up to and with END.
  common::Result<std::string> header() const;

  // Another handle on the same image, its values as this one's, for
  // reading from another thread (CFITSIO allows one caller per handle);
  // nothing for a file decompressed into memory here.
  std::unique_ptr<FitsImage> another_handle() const;

  // `count` pixels of row y (0-based) from column x. NaN pixels of a
  // floating-point image read as NaN. With blank_as_nan, BLANK pixels of an
  // integer image and the blanks of a compressed one read as NaN too;
  // without it, as their stored value.
  bool read(long x, long y, long count, bool blank_as_nan, double* out, std::string* why);
  // The same as single-precision values, which is how a BITPIX -32 image
  // is stored and reads fastest.
  bool read(long x, long y, long count, bool blank_as_nan, float* out, std::string* why);

 private:
  struct Handle;
  bool read_as(int type, long x, long y, long count, bool blank_as_nan, void* blank, void* out,
               std::string* why);
  FitsImage(std::unique_ptr<Handle> handle, ImageFacts facts, double bscale, double bzero);
  static common::Result<std::unique_ptr<FitsImage>> open_file(std::unique_ptr<Handle> handle,
                                                              ImageFacts facts, Planes planes);
  std::unique_ptr<Handle> handle_;
  ImageFacts facts_;
  double bscale_ = 1.0;
  double bzero_ = 0.0;
  Values values_ = Values::kPhysical;
};

}  // namespace fits
