// morvik-fits over several frames: each FILE (a 3-D image one frame a
// plane) checked, the refused ones said and left out, the rest shown in one
// window or, with --at, read out a line each.
// Reads the frames, prints its lines to `out`, draws on the display it is
// handed; refusals go to `refused`.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "fits/command_line.h"
#include "fits/frame_list.h"
#include "fits/frames_window.h"
#include "viewer/display/display.h"

namespace fits {

using OpenFramesScreen =
    std::function<std::shared_ptr<display::Display>(const std::string& window_title)>;

// The frames of the FILEs, in order, a cube's planes each a frame; a file
// that cannot be shown is said to `refused` and left out. A file whose WCS
// cannot be used is said to `no_sky` ("no sky coordinates: why") and kept.
FrameList frames_of(const Options& options, const FrameRefused& refused,
                    const FrameRefused& no_sky);

// --at: for each frame, "<label> - (<x>, <y>) = <value>" (the scale named
// after it unless linear), then the sky at (x, y) when the frame has one
// and, with `star`, the star around it, in the title's words; or "...
// outside" off the frame. False when a point was off a frame or a frame
// could not be read (said to `refused`).
bool print_readouts(const FrameList& list, double x, double y, bool star, std::FILE* out,
                    const FrameRefused& refused, Scale scale = Scale::kLinear);

// Shows the frames in one window: the first frame's Morvik line (or its
// view's summary) to `out` first, as for one frame; each frame shown told
// to `star_logged`, when given. The viewer's status, or 1 when the first
// frame cannot be shown.
int show_frames(FrameList& list, const Options& options, const OpenFramesScreen& open_screen,
                std::FILE* out, const FrameRefused& refused, const StarLogged& star_logged = {});

}  // namespace fits
