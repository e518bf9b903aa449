// A pager over a raw file, through a FileSource of its own.
#include "tests/support/file_pager.h"

namespace file_pager {

FilePager make_pager(display::Display& screen, viewer::ImageFile& file,
                     const viewer::Settings& settings, const viewer::Ramp& ramp, int maxx,
                     int maxy) {
  auto source = std::make_unique<viewer::FileSource>(file, settings);
  viewer::ImageSource& rows = *source;
  return FilePager{std::move(source), viewer::make_pager(screen, rows, settings, ramp, maxx, maxy)};
}

}  // namespace file_pager
