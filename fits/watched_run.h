// morvik-fits --watch DIR: the frames of a watched folder in one window,
// the frame list kept beside the watched frames' record (a frame of the
// list for each frame a step can go to), each new frame shown while the
// newest is, or only counted; before the first frame the window is blank.
// Reads the frames through the watch it is handed; the notices go to `say`.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "fits/command_line.h"
#include "fits/frame_list.h"
#include "fits/frame_maker.h"
#include "fits/frames_run.h"
#include "fits/frames_window.h"
#include "fits/platform/folder_watch.h"
#include "fits/watched_frames.h"
#include "viewer/pager.h"

namespace fits {

using SayNotice = std::function<void(const Notice& notice)>;

struct WatchedRun {
  WatchedRun(FolderWatch& folder_watch, WatchedFrames watched, const Options& options);
  // `look` holds the address of the star switch.
  WatchedRun(const WatchedRun&) = delete;
  WatchedRun& operator=(const WatchedRun&) = delete;
  FolderWatch& watch;
  WatchedFrames frames;
  // The window's star switch, which --star sets and s turns.
  bool star_on = false;
  FrameList list;
  FrameLook look;
  // For each frame of the list, its index in the watched frames.
  std::vector<std::size_t> mirrored;
};

// How often the window looks at the watch while it waits, besides the
// wake-up the watch's news brings at once.
inline constexpr int kWatchFallback_ms = 1000;

// Before any frame shows: the watch's news taken and the newest frame that
// can be made, made, with the list beside it and the first frame's factor
// and range kept in `look`. Null while there is none.
std::unique_ptr<Frame> take_first_frame(WatchedRun& run, const SayNotice& say);

// With the window up: the news taken, a new frame shown (while the newest
// is) or counted, the frame shown made again when written anew. True when
// the window is to be drawn again.
bool take_window_news(WatchedRun& run, FramesWindow& window, viewer::Pager& pager,
                      const SayNotice& say);

// The record told of the frame the list shows, after the user's step.
void list_stepped(WatchedRun& run);

// The whole --watch run on an opened watch: the viewer's status.
int show_watched(WatchedRun& run, const OpenFramesScreen& open_screen, const FrameRefused& refused,
                 const SayNotice& say);

}  // namespace fits
