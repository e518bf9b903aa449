// Steps through the run's frames.
#include "fits/frame_list.h"

#include <utility>

#include "fits/command_line.h"

namespace fits {

// Labels the frames and keeps track of the one shown. append_frame and show_frame set `shown` and
// `follow_newest` together; step_target only works out an index and changes nothing.
std::string frame_label(const FrameList& list, std::size_t index) {
  const FrameEntry& entry = list.frames[index];
  std::string label = shown_name(entry.file);
  if (entry.plane > 0) {
    label += " plane " + std::to_string(entry.plane);
  }
  if (list.frames.size() > 1) {
    label += " [" + std::to_string(index + 1) + "/" + std::to_string(list.frames.size()) + "]";
  }
  return label;
}

std::size_t step_target(const FrameList& list, int by) {
  if (by < 0) {
    // Testing before decrementing lets the unsigned index reach 0 without wrapping: from frame 2
    // it tries 1, then 0.
    for (std::size_t i = list.shown; i-- > 0;) {
      if (!list.frames[i].gone) {
        return i;
      }
    }
    return list.shown;
  }
  for (std::size_t i = list.shown + 1; i < list.frames.size(); ++i) {
    if (!list.frames[i].gone) {
      return i;
    }
  }
  return list.shown;
}

bool append_frame(FrameList& list, FrameEntry entry) {
  const bool was_empty = list.frames.empty();
  list.frames.push_back(std::move(entry));
  // The first frame is shown whatever the flag says, and from then on the list follows the newest.
  if (was_empty || list.follow_newest) {
    list.shown = list.frames.size() - 1;
    list.follow_newest = true;
    return true;
  }
  return false;
}

void show_frame(FrameList& list, std::size_t index) {
  list.shown = index;
  list.follow_newest = index + 1 == list.frames.size();
}

}  // namespace fits
