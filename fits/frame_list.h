// The frames of a run, in the order they are shown: each a FILE as typed
// (with its [ext]) or one plane of a 3-D image in it; which one is shown;
// whether the view follows the newest as frames are added.
// A plain record and pure steps over it: opens nothing.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace fits {

struct FrameEntry {
  std::string file;  // as typed, [ext] and all
  long plane = 0;    // 1-based plane of a cube; 0 for a 2-D image
  // Its file has gone from a watched folder (or the folder itself has):
  // steps pass it.
  bool gone = false;
};

struct FrameList {
  std::vector<FrameEntry> frames;
  std::size_t shown = 0;
  // Set while the newest frame is shown: an appended frame is shown then.
  bool follow_newest = false;
};

// "<name>", "<name> plane <p>", and " [k/n]" after it when there are
// several frames; the name as the messages show it.
std::string frame_label(const FrameList& list, std::size_t index);

// The frame a step of `by` (+1 next, -1 previous) from the one shown
// moves to, passing frames gone: the one shown itself when there is none
// that way.
std::size_t step_target(const FrameList& list, int by);

// Adds a frame at the end (a new file in a watched folder). Gives true when
// it is now the one to show: the list followed the newest.
bool append_frame(FrameList& list, FrameEntry entry);

// Shows frame `index`; the list follows the newest again when it is the
// last.
void show_frame(FrameList& list, std::size_t index);

}  // namespace fits
