// A frame's block means, block row by block row from its top down, read in
// bands of rows on every core: the one pass over a frame's rows that both
// the display range and the view are made from. Memory stays at a bounded
// band a thread whatever the frame's width or height: a wide frame is read
// in stripes of whole blocks.
// Reads the frame through fits_image, on threads of its own.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "common/error.h"
#include "fits/fits_image.h"

namespace fits {

inline constexpr const char* kStoppedWhy = "stopped before the frame was read";

struct PassOptions {
  unsigned threads = 0;  // 0: one a core
  // Set from anywhere (a signal handler too): the pass ends between two
  // reads and gives kStoppedWhy.
  const std::atomic<bool>* stop = nullptr;
  // Told, as bands are done, how many block rows are done counted from the
  // frame's top (its last block row) down, every one above them done too.
  // Called from the pass's threads, one at a time, the count growing.
  std::function<void(long top_rows_done)> on_progress;
  // The block rows to read (counted from the frame's first row), in any
  // order; every one when null.
  const std::vector<long>* only = nullptr;
};

// Takes the means of blocks first, first + 1, ... of block row k (counted
// from the frame's first row). Called from several threads at once, never
// twice for the same blocks.
using PutBlocks = std::function<void(long k, long first, std::span<const double> means)>;

// Whether the values are read in single precision: a float image as it is
// stored, and the stored values of a 16-bit one, which single precision
// holds exactly (and sums exactly, eight rows at a time); any other in
// double precision, which holds every 32-bit integer and a 64-bit float.
bool single_precision(const ImageFacts& facts, bool stored);

// The most a tile-compressed image may decompress to, as a multiple of the
// bytes its tiles are stored in.
inline constexpr long long kMaxTileExpansion = 1000;

// Hands `put` the means of blocks of block x block pixels of every block
// row (or those `options.only` names), blanks left out. The means are the
// same to the bit whatever the number of threads. Nothing when every block
// row was put; otherwise why not: a read failed, the image claims to
// decompress to more than kMaxTileExpansion times its bytes, memory ran
// out, or it was stopped (kStoppedWhy).
std::optional<common::Error> block_rows(FitsImage& image, int block, bool stored,
                                        const PutBlocks& put, const PassOptions& options = {});

}  // namespace fits
