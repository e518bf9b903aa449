// The window's title: the file's name and, under the pointer or the
// crosshair, a sample in the words of the pager's image source.
// Changes nothing: reads the pager's state and, through its source, the
// drawn sample's pixels.
#pragma once

#include <optional>
#include <string>

#include "viewer/display/display.h"
#include "viewer/pager.h"

namespace viewer {

// "Morvik - <file>": the title before any sample is shown.
std::string plain_title(const char* file);

// "Morvik - <file> - <words>" for the drawn sample under the pointer, where
// <words> is what the image source says of it, or, when there is none and
// cursor mode shows the crosshair, for the sample under the crosshair;
// otherwise the plain title.
std::string window_title(const Pager& pager, std::optional<display::ScreenPoint> pointer);

}  // namespace viewer
