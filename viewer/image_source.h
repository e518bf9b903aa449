// Where the viewer's rows come from and what a sample means: the seam
// between the pager and an image. Morvik reads a raw file (file_source.h);
// another program may hand over rows it holds in memory, or rows of a file
// in an order of its own, with its own words for a sample.
// An interface only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

namespace viewer {

class ImageSource {
 public:
  virtual ~ImageSource() = default;

  // The samples a row read supplied: `samples` counts them from column 0 of
  // the row (a short read supplies fewer than the width); the bytes of
  // sample i, for first <= i < samples, are at window + 2 * (i - first).
  struct Row {
    const std::uint8_t* window = nullptr;
    int samples = 0;
  };

  // A drawing starts: the next row read is image row y.
  virtual void start_at(int y) = 0;
  // Reads the next row and hands it to `use(const Row&)` while its window
  // of `count` samples from `first` can be read; `use` may be called again
  // for the same row with fewer samples (a file cut short under it) and
  // must not keep anything from an earlier call. Gives Row::samples.
  template <typename Use>
  int next_row_in_place(int first, int count, Use&& use) {
    return next_row_through(
        first, count,
        [](void* u, const Row& row) { (*static_cast<std::remove_reference_t<Use>*>(u))(row); },
        &use);
  }
  // True when sample_bytes can read a drawn sample again; otherwise the
  // pager keeps the bytes of each row it draws.
  virtual bool rereadable() const = 0;
  // The two bytes of sample (i, j), read without moving the reads on;
  // nothing when they cannot be had.
  virtual std::optional<std::array<std::uint8_t, 2>> sample_bytes(int i, int j) const = 0;
  // The position the exit report shows (-1 when there is none).
  virtual long position() const = 0;
  // True when pages are drawn ahead of the keys: the rows can be read again
  // cheaply enough that a page drawn ahead is checked against them when it
  // is to be shown.
  virtual bool draws_ahead() const { return false; }
  // Rows read for a comparison on any thread: row r's window at
  // window + r * stride, its bytes read through guarded(body, context),
  // which runs body(context) and gives false when a read faulted (a file cut
  // short under it). They can be read until the source is next used.
  struct RowsInPlace {
    const std::uint8_t* window = nullptr;
    std::size_t stride = 0;
    bool (*guarded)(void (*body)(void*), void* context) = nullptr;
  };
  // For a source that draws ahead: reads the next `rows` rows' windows of
  // `count` samples from `first` as next_row_in_place would, leaving the
  // source where those reads leave it, but hands them out in place, with
  // the samples of row r in samples[r]. False when it cannot.
  virtual bool rows_in_place(int /*first*/, int /*count*/, int /*rows*/, int* /*samples*/,
                             RowsInPlace& /*out*/) {
    return false;
  }
  // Puts the reads back where position() said they were, for a source that
  // draws ahead: a drawing ahead leaves the position as the last drawing did.
  virtual void return_to(long /*position*/) {}
  // The title's words for sample (i, j), whose 16 bits read as `sample`:
  // "(<x>, <y>) = <value>" in the terms of the image's own program.
  virtual std::string describe(int i, int j, int sample) const = 0;

 protected:
  using RowUse = void (*)(void* context, const Row& row);
  virtual int next_row_through(int first, int count, RowUse use, void* context) = 0;
};

}  // namespace viewer
