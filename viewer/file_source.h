// Morvik's rows: a raw file of 16-bit samples behind a header, row after
// row, a sample being its stored value at its column and row.
// Reads through image_file only.
#pragma once

#include "viewer/command_line.h"
#include "viewer/image_file.h"
#include "viewer/image_source.h"

namespace viewer {

class FileSource : public ImageSource {
 public:
  // The file's rows of settings.width samples after settings.header_bytes.
  FileSource(ImageFile& file, const Settings& settings);

  void start_at(int y) override;
  bool rereadable() const override { return file_.mapped(); }
  std::optional<std::array<std::uint8_t, 2>> sample_bytes(int i, int j) const override;
  long position() const override { return file_.position(); }
  bool draws_ahead() const override { return file_.mapped(); }
  void return_to(long position) override { file_.seek(position); }
  bool rows_in_place(int first, int count, int rows, int* samples, RowsInPlace& out) override;
  std::string describe(int i, int j, int sample) const override;

 protected:
  int next_row_through(int first, int count, RowUse use, void* context) override;

 private:
  ImageFile& file_;
  int width_;
  long header_bytes_;
};

}  // namespace viewer
