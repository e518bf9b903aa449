// Reading a frame for its display range and making its view: the one place
// that finds the range, and the one view writer.
// Reads the frame through fits_image; writes only the view file it is asked for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fits/display_range.h"
#include "fits/fits_image.h"
#include "fits/view.h"

namespace fits {

// A view in memory: view_height rows of view_width samples, two bytes each,
// high byte first, the rows in the order they are shown: the frame's last
// row (its top) first, its first row last.
struct View {
  long width = 0;
  long height = 0;
  std::vector<std::uint8_t> bytes;
};

// The display range over the view's own samples in that shape (the frame's
// pixels for blocks of 1, repeated or not): zscale on the sample grid of
// the view, or the least and greatest sample. The samples are the stored
// values' block means rounded as the view keeps them when `stored`, else
// the physical values' means; blanks left out. Reads what the image's
// reads return: its values are to be set to match `stored`.
bool find_range(FitsImage& image, const ViewShape& shape, bool minmax, bool stored, Range* range,
                std::string* why);

// Makes the view: the stored values' means as they are when `stored`, else
// the physical values' means mapped from `range`; a block with no valid
// pixel is kNoPixel. The frame's rows are read ahead on a thread of their
// own while the block means work through the rows before them.
bool make_view(FitsImage& image, const ViewShape& shape, bool stored, const Range& range,
               View* view, std::string* why);

// The view into `path` whole or not at all: into a new file beside it,
// renamed over it once complete, with SIGINT, SIGTERM, SIGHUP and SIGXFSZ
// held off meanwhile so that none leaves a partial file behind (a write
// past the file size limit fails, the partial file removed). A symbolic
// link is followed to the regular file it names.
bool write_view_file(const View& view, const std::string& path, std::string* why);

// Why `path` may not take a view, or "": it is (or links to) something other
// than a regular file or a new name, or it is the open FITS file itself
// (same device and inode as `input_fd`).
std::string view_path_refusal(const std::string& path, int input_fd);

}  // namespace fits
