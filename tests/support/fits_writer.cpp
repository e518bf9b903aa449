/*
 * Builds a FITS file from an ImageSpec in the order CFITSIO needs: any leading HDUs, the image's
 * header, then its pixels. Header keywords go in before the first pixel write, so the data never
 * has to move to make room. Each CFITSIO call shares one status and passes through check, which
 * turns a failure into an exception naming the step. Plain images are written row by row as stored
 * values, compressed ones in one block per plane as physical values.
 */
#include "tests/support/fits_writer.h"

#include <fitsio.h>

#include <cstdio>
#include <stdexcept>

namespace fits_test {

namespace {

void check(int status, const char* what) {
  if (status != 0) {
    char text[FLEN_STATUS] = "";
    fits_get_errstatus(status, text);
    throw std::runtime_error(std::string(what) + ": " + text);
  }
}

}  // namespace

void write_fits(const std::string& path, const ImageSpec& spec) {
  // CFITSIO refuses to create a file that already exists. The bare path is removed, since name may
  // carry the compression suffix.
  std::remove(path.c_str());
  int status = 0;
  fitsfile* file = nullptr;
  // A tile-compressed image goes into a binary-table extension after an
  // empty primary HDU; CFITSIO does that for an output name asking for it.
  const std::string name = spec.tile_compressed ? path + "[compress R]" : path;
  check(fits_create_file(&file, name.c_str(), &status), "create");
  // A table cannot be the primary HDU, so table_first needs the empty one as well.
  if ((spec.in_extension || spec.table_first) && !spec.tile_compressed) {
    check(fits_create_img(file, 8, 0, nullptr, &status), "empty primary");
  }
  if (spec.table_first) {
    char column[] = "N";
    char format[] = "1J";
    char* names[] = {column};
    char* formats[] = {format};
    check(fits_create_tbl(file, BINARY_TBL, 1, 1, names, formats, nullptr, "TABLE", &status),
          "table");
  }
  // CFITSIO reads only the first naxis entries, so planes is ignored for a 2-D image.
  long axes[3] = {spec.width, spec.height, spec.planes};
  check(fits_create_img(file, spec.bitpix, spec.naxis, axes, &status), "image");
  if (spec.bscale) {
    double v = *spec.bscale;
    check(fits_write_key(file, TDOUBLE, "BSCALE", &v, nullptr, &status), "BSCALE");
  }
  if (spec.bzero) {
    double v = *spec.bzero;
    check(fits_write_key(file, TDOUBLE, "BZERO", &v, nullptr, &status), "BZERO");
  }
  if (spec.blank) {
    long v = *spec.blank;
    check(fits_write_key(file, TLONG, "BLANK", &v, nullptr, &status), "BLANK");
  }
  if (!spec.extname.empty()) {
    check(fits_write_key(file, TSTRING, "EXTNAME", const_cast<char*>(spec.extname.c_str()), nullptr,
                         &status),
          "EXTNAME");
  }
  for (const std::string& card : spec.cards) {
    check(fits_write_record(file, card.c_str(), &status), "card");
  }
  for (int i = 0; i < spec.extra_cards; ++i) {
    check(fits_write_comment(file, "a card that lengthens the header", &status), "COMMENT");
  }
  // The values given are the stored ones. CFITSIO does not compress with
  // the scaling turned off, so a compressed image gets the physical values.
  const bool physical = spec.tile_compressed;
  const double bscale = physical ? spec.bscale.value_or(1.0) : 1.0;
  const double bzero = physical ? spec.bzero.value_or(0.0) : 0.0;
  if (!physical) {
    // Without this, CFITSIO would apply the inverse of the BSCALE and BZERO just written, and the
    // file would not hold the caller's stored values.
    check(fits_set_bscale(file, 1.0, 0.0, &status), "scaling");
  }
  // A compressed image is written whole (CFITSIO compresses whole tiles);
  // any other a row at a time.
  const long rows_per_write = spec.tile_compressed ? spec.height : 1;
  std::vector<double> rows(static_cast<std::size_t>(spec.width * rows_per_write));
  const long planes = spec.in_plane ? spec.planes : 1;
  for (long plane = 0; plane < planes; ++plane) {
    for (long y0 = 0; y0 < spec.height; y0 += rows_per_write) {
      for (long y = y0; y < y0 + rows_per_write; ++y) {
        for (long x = 0; x < spec.width; ++x) {
          // The index counts from y0, the first row of this block.
          rows[static_cast<std::size_t>((y - y0) * spec.width + x)] =
              (spec.in_plane ? spec.in_plane(x, y, plane) : spec.stored(x, y)) * bscale + bzero;
        }
      }
      // FITS pixel coordinates start at 1: row 4 of plane 1 begins at {1, 5, 2}.
      long first[3] = {1, y0 + 1, plane + 1};
      const long count = spec.width * rows_per_write;
      if (physical) {
        // This CFITSIO compresses a 16-bit image only from 16-bit values.
        if (spec.bitpix != 16) {
          throw std::runtime_error("the tests compress 16-bit images only");
        }
        // With BZERO 32768, a stored 7232 becomes the physical 40000, too big for a short, so it
        // goes as TUSHORT.
        const bool unsigned16 = bzero == 32768.0;
        std::vector<short> shorts(rows.size());
        std::vector<unsigned short> ushorts(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
          shorts[i] = static_cast<short>(rows[i]);
          ushorts[i] = static_cast<unsigned short>(rows[i]);
        }
        check(unsigned16 ? fits_write_pix(file, TUSHORT, first, count, ushorts.data(), &status)
                         : fits_write_pix(file, TSHORT, first, count, shorts.data(), &status),
              "pixels");
      } else {
        check(fits_write_pix(file, TDOUBLE, first, count, rows.data(), &status), "pixels");
      }
    }
  }
  // Closing flushes buffered data, so a write error may first appear here.
  check(fits_close_file(file, &status), "close");
}

}  // namespace fits_test
