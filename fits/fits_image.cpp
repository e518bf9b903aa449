// The one place that talks to CFITSIO.
#include "fits/fits_image.h"

#include <fitsio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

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
  ~Handle() {
    int status = 0;
    if (file != nullptr) {
      fits_close_file(file, &status);
    }
  }
};

FitsImage::FitsImage(std::unique_ptr<Handle> handle, ImageFacts facts, double bscale, double bzero)
    : handle_(std::move(handle)), facts_(std::move(facts)), bscale_(bscale), bzero_(bzero) {}

FitsImage::~FitsImage() = default;

std::unique_ptr<FitsImage> FitsImage::open(const std::string& name, std::string* why) {
  std::string text = name;
  char url_type[FLEN_FILENAME] = "";
  char infile[FLEN_FILENAME] = "";
  char outfile[FLEN_FILENAME] = "";
  char extspec[FLEN_FILENAME] = "";
  char filter[FLEN_FILENAME] = "";
  char binspec[FLEN_FILENAME] = "";
  char colspec[FLEN_FILENAME] = "";
  int status = 0;
  if (text.size() >= FLEN_FILENAME) {
    *why = "name too long";
    return nullptr;
  }
  if (fits_parse_input_url(text.data(), url_type, infile, outfile, extspec, filter, binspec,
                           colspec, &status) != 0) {
    *why = cfitsio_error(status);
    return nullptr;
  }
  // CFITSIO's own words for a missing file are vaguer than the system's.
  if (std::strcmp(url_type, "file://") == 0) {
    struct stat info {};
    if (::stat(infile, &info) != 0) {
      *why = std::strerror(errno);
      return nullptr;
    }
    if (S_ISDIR(info.st_mode)) {
      *why = std::strerror(EISDIR);
      return nullptr;
    }
  }

  auto handle = std::make_unique<Handle>();
  if (fits_open_file(&handle->file, text.c_str(), READONLY, &status) != 0) {
    handle->file = nullptr;
    if (extspec[0] != '\0' && (status == END_OF_FILE || status == BAD_HDU_NUM)) {
      *why = std::string("no HDU [") + extspec + "] to be had (" + cfitsio_error(status) + ")";
    } else {
      *why = "not a FITS file or unreadable (" + cfitsio_error(status) + ")";
    }
    return nullptr;
  }
  fitsfile* file = handle->file;

  ImageFacts facts;  // cppcheck-suppress shadowFunction ; what facts() will return
  facts.disk_file = infile;
  const bool named_hdu = extspec[0] != '\0';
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
      *why =
          "HDU " + std::to_string(facts.hdu_number) + " is " + hdu_kind(file) + ", not a 2-D image";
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
  char opened_type[FLEN_FILENAME] = "";
  fits_url_type(file, opened_type, &status);
  if (status != 0) {
    *why = cfitsio_error(status);
    return nullptr;
  }
  facts.data_offset_bytes = data_start;
  facts.plain_file = std::strcmp(opened_type, "file://") == 0;
  if (facts.width <= 0 || facts.height <= 0) {
    *why = "the image is empty (" + std::to_string(facts.width) + " x " +
           std::to_string(facts.height) + ")";
    return nullptr;
  }
  const double bscale = key_or(file, "BSCALE", 1.0);
  const double bzero = key_or(file, "BZERO", 0.0);
  return std::unique_ptr<FitsImage>(new FitsImage(std::move(handle), facts, bscale, bzero));
}

void FitsImage::use_values(Values values) {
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
  // Floating-point NaN needs no checking: it reads as NaN as it stands, and
  // BLANK belongs to integer images only.
  const bool check = blank_as_nan && facts_.bitpix > 0;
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
