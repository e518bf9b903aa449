// A pager over a raw file as Morvik reads it, for the tests and benchmarks
// that page through a file without the rest of Morvik's run.
#pragma once

#include <memory>

#include "viewer/command_line.h"
#include "viewer/display/display.h"
#include "viewer/file_source.h"
#include "viewer/grey_map.h"
#include "viewer/image_file.h"
#include "viewer/pager.h"

namespace file_pager {

// The pager and the source it reads the file through, which it refers to.
struct FilePager {
  std::unique_ptr<viewer::FileSource> source;
  viewer::Pager pager;
};

// A pager for the window at the settings' (x, y) on a screen whose highest
// column and row are maxx and maxy, over the rows of `file`.
FilePager make_pager(display::Display& screen, viewer::ImageFile& file,
                     const viewer::Settings& settings, const viewer::Ramp& ramp, int maxx,
                     int maxy);

}  // namespace file_pager
