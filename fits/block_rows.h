// A frame's block means, one block row at a time from its first row up,
// while the rows after it are read ahead: the one pass over a frame's rows
// that both the display range and the view are made from.
// Reads the frame through fits_image, on threads of its own.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "common/error.h"
#include "fits/fits_image.h"

namespace fits {

// Takes block row k's means (k counted from the frame's first row).
using PutBlockRow = std::function<void(long k, const std::vector<double>& means)>;

// Whether the values are read in single precision: a float image as it is
// stored, and the stored values of a 16-bit one, which single precision
// holds exactly (and sums exactly, eight rows at a time); any other in
// double precision, which holds every 32-bit integer and a 64-bit float.
bool single_precision(const ImageFacts& facts, bool stored);

// Hands `put` the means of blocks of block x block pixels of every block
// row, blanks left out, in order. A compressed image's tiles are read in
// bands on several threads at once. Nothing when every block row was put;
// otherwise why a read failed.
std::optional<common::Error> block_rows(FitsImage& image, int block, bool stored,
                                        const PutBlockRow& put);

}  // namespace fits
