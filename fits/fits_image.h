// A 2-D image in a FITS file, read through CFITSIO: the facts Morvik needs to
// read the pixels itself, and the pixels row by row for everything else.
#pragma once

#include <memory>
#include <string>

namespace fits {

struct ImageFacts {
  std::string disk_file;  // the file on disk: the name as given, without its extension part
  int hdu_number = 1;     // 1 is the primary HDU
  int bitpix = 0;
  long width = 0;                   // NAXIS1
  long height = 0;                  // NAXIS2
  long long data_offset_bytes = 0;  // where the chosen HDU's data starts in the file
  bool tile_compressed = false;     // a compressed image HDU (a binary table underneath)
  // The pixels are in disk_file as they stand: not a file compressed as a
  // whole, not a section or a filtered copy that CFITSIO made in memory.
  bool plain_file = true;
};

// Which values the reads return.
enum class Values {
  kStored,    // the samples as they are in the file, before BSCALE and BZERO
  kPhysical,  // BSCALE and BZERO applied
};

class FitsImage {
 public:
  // Opens FILE (CFITSIO's extension syntax allowed) and moves to the image:
  // the one named, or else the first HDU holding a 2-D image. On failure
  // returns nothing and says why.
  static std::unique_ptr<FitsImage> open(const std::string& name, std::string* why);
  ~FitsImage();
  FitsImage(const FitsImage&) = delete;
  FitsImage& operator=(const FitsImage&) = delete;

  const ImageFacts& facts() const { return facts_; }

  void use_values(Values values);

  // `count` pixels of row y (0-based) from column x. NaN pixels of a
  // floating-point image read as NaN. With blank_as_nan, BLANK pixels of an
  // integer image read as NaN too; without it, as their stored value.
  bool read(long x, long y, long count, bool blank_as_nan, double* out, std::string* why);
  // The same as single-precision values, which is how a BITPIX -32 image
  // is stored and reads fastest.
  bool read(long x, long y, long count, bool blank_as_nan, float* out, std::string* why);

 private:
  struct Handle;
  bool read_as(int type, long x, long y, long count, bool blank_as_nan, void* blank, void* out,
               std::string* why);
  FitsImage(std::unique_ptr<Handle> handle, ImageFacts facts, double bscale, double bzero);
  std::unique_ptr<Handle> handle_;
  ImageFacts facts_;
  double bscale_ = 1.0;
  double bzero_ = 0.0;
};

}  // namespace fits
