/*
 * Joins a folder watch to the record of its frames. One listing starts the record; each later call
 * takes events, lists again where needed and makes the pending frame, in that order. Once the
 * record exists, failures come back as notices.
 */
#include "fits/watch_news.h"

#include <chrono>
#include <optional>
#include <utility>

namespace fits {

common::Result<WatchedFrames> start_watched(FolderWatch& watch, std::string dir) {
  common::Result<std::vector<FolderEntry>> listing = watch.list();
  if (!listing) {
    return listing.error();
  }
  WatchedFrames frames = watched_frames(std::move(dir));
  take_listing(frames, *listing);
  return frames;
}

std::vector<Notice> take_news(FolderWatch& watch, WatchedFrames& frames, const MakeFrame& make,
                              const std::function<void()>& taken) {
  std::vector<Notice> notices;
  if (frames.watching) {
    common::Result<std::vector<WatchEvent>> events = watch.take(std::chrono::milliseconds(0));
    if (!events) {
      frames.watching = false;
      frames.list_again = false;
      notices.push_back({frames.dir, "no longer watched: " + events.error().why});
    } else if (std::optional<Notice> notice = take_events(frames, *events)) {
      notices.push_back(std::move(*notice));
    }
  }
  // Checked after the events, since an overflow among those just taken sets it.
  if (frames.list_again) {
    common::Result<std::vector<FolderEntry>> listing = watch.list();
    if (listing) {
      take_listing(frames, *listing);
    } else {
      // Cleared so that a failed listing is not tried again on every call.
      frames.list_again = false;
      notices.push_back({frames.dir, "cannot list it again: " + listing.error().why});
    }
  }
  if (taken) {
    taken();
  }
  std::vector<Notice> made = make_pending(frames, make);
  notices.insert(notices.end(), made.begin(), made.end());
  return notices;
}

}  // namespace fits
