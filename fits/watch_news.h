// The watched folder's frames kept up with its watch: the first listing,
// and, whenever the watch's descriptor polls readable, its events taken,
// the folder listed again after lost ones and the one frame to make made.
// It reads the folder through the FolderWatch alone, so a test drives it
// with the fake (fits/platform/fake_folder_watch.h).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/error.h"
#include "fits/platform/folder_watch.h"
#include "fits/watched_frames.h"

namespace fits {

// The frames the folder holds now, the newest of them to make; the watch
// was set before, so nothing written meanwhile is missed. On failure, why.
common::Result<WatchedFrames> start_watched(FolderWatch& watch, std::string dir);

// Takes what the watch has (without waiting), runs `taken` (when given)
// once the record holds it, then makes at most the one frame to make
// through `make`. The notices are the lines to print, in order; a watch
// that fails ends the watching with one of them.
std::vector<Notice> take_news(FolderWatch& watch, WatchedFrames& frames, const MakeFrame& make,
                              const std::function<void()>& taken = {});

}  // namespace fits
