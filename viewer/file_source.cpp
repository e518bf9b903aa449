// A raw file's rows, from its header on, and its samples as stored values.
#include "viewer/file_source.h"

#include <string>

namespace viewer {

FileSource::FileSource(ImageFile& file, const Settings& settings)
    : file_(file), width_(settings.width), header_bytes_(settings.header_bytes) {}

void FileSource::start_at(int y) {
  // y * width * 2 + header: at most 32767 * 4096 + 65535, inside 32 bits.
  file_.seek(static_cast<long>(y) * width_ * 2 + header_bytes_);
}

int FileSource::next_row_through(int first, int count, RowUse use, void* context) {
  // The row length goes down in bytes, two per sample, while first and count stay in samples.
  return file_.next_row_in_place(width_ * 2, first, count, [&](const ImageFile::Row& row) {
    use(context, Row{row.window, row.samples});
  });
}

bool FileSource::rows_in_place(int first, int count, int rows, int* samples, RowsInPlace& out) {
  const std::uint8_t* window = nullptr;
  // On false the file still stands at the first of these rows, so they can be read one by one
  // instead; samples may already hold counts by then.
  if (!file_.rows_in_place(width_ * 2, first, count, rows, samples, window)) {
    return false;
  }
  // The step between rows is the full row, not count samples, since the window points straight
  // into the mapping.
  out = RowsInPlace{window, 2 * static_cast<std::size_t>(width_), &ImageFile::read_guarded};
  return true;
}

std::optional<std::array<std::uint8_t, 2>> FileSource::sample_bytes(int i, int j) const {
  // With width 512 and header 100, sample (3, 2) starts at 100 + 2 * (2 * 512 + 3) = 2154.
  return file_.bytes_at(header_bytes_ + 2 * (static_cast<long>(j) * width_ + i));
}

std::string FileSource::describe(int i, int j, int sample) const {
  return "(" + std::to_string(i) + ", " + std::to_string(j) + ") = " + std::to_string(sample);
}

}  // namespace viewer
