/*
 * Keeps the record of a folder's frames and decides which one to make next. Listings and events
 * add entries or mark them gone, and may set `to_make`; make_pending and step then call the
 * caller's `make` and record the result through frame_shown or frame_failed. Entries are never
 * erased or reordered, so the indices in `shown` and `to_make` stay valid as the list grows. One
 * name can have several entries, of which the last one counts.
 */
#include "fits/watched_frames.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <set>
#include <utility>

namespace fits {
namespace {

bool selectable(const WatchedFrame& frame) {
  return !frame.gone && !frame.skipped;
}

// The newest entry under `name`, gone or not.
std::optional<std::size_t> last_named(const WatchedFrames& frames, const std::string& name) {
  // Searched from the end because a name that came back has older entries, gone for good, before
  // its newest.
  for (std::size_t i = frames.frames.size(); i-- > 0;) {
    if (frames.frames[i].name == name) {
      return i;
    }
  }
  return std::nullopt;
}

// A file of the folder closed after writing, or renamed in.
void arrived(WatchedFrames& frames, const std::string& name) {
  const std::optional<std::size_t> found = last_named(frames, name);
  if (found) {
    WatchedFrame& frame = frames.frames[*found];
    // The frame shown keeps its entry even when its file went, so a program that deletes and
    // rewrites one file does not add a frame each time.
    const bool is_shown = frames.shown == found;
    // Written again in place, or made again under the name the frame shown
    // had: the same frame with new contents, kept where it stands.
    if (!frame.skipped && (!frame.gone || is_shown)) {
      frame.gone = false;
      ++frame.generation;
      if (is_shown) {
        frames.to_make = found;
      }
      return;
    }
    // A frame skipped, or one whose file went, comes back as a new frame.
    frame.gone = true;
    // The old entry must not be made any more; the new one takes its place below only when
    // following.
    if (frames.to_make == found) {
      frames.to_make.reset();
    }
  }
  frames.frames.push_back({name, 0, false, false});
  if (frames.following) {
    frames.to_make = frames.frames.size() - 1;
  }
}

// `shown` is left alone: the frame on display stays there after its file is gone.
void went(WatchedFrames& frames, const std::string& name) {
  const std::optional<std::size_t> found = last_named(frames, name);
  if (!found || frames.frames[*found].gone) {
    return;
  }
  frames.frames[*found].gone = true;
  if (frames.to_make == found) {
    frames.to_make.reset();
  }
}

const char* end_words(FolderEnd end) {
  switch (end) {
    case FolderEnd::kRemoved:
      return "no longer watched: the folder was removed";
    case FolderEnd::kMoved:
      return "no longer watched: the folder was moved away";
    case FolderEnd::kUnmounted:
      return "no longer watched: the folder's file system was unmounted";
    case FolderEnd::kUnwatched:
      break;
  }
  return "no longer watched: the system ended the watch";
}

}  // namespace

bool is_frame_name(std::string_view name) {
  static constexpr std::array<std::string_view, 5> kEndings = {".fits.gz", ".fits", ".fit", ".fts",
                                                               ".fz"};
  return std::any_of(kEndings.begin(), kEndings.end(), [name](std::string_view ending) {
    // A name that is nothing but an ending, such as ".fits", is refused; "a.FITS" passes, as case
    // is ignored.
    if (name.size() <= ending.size()) {
      return false;
    }
    const std::string_view tail = name.substr(name.size() - ending.size());
    return std::equal(tail.begin(), tail.end(), ending.begin(), [](char a, char b) {
      // tolower is undefined for negative values, which a plain char above 127 may have, hence the
      // cast.
      return std::tolower(static_cast<unsigned char>(a)) == b;
    });
  });
}

WatchedFrames watched_frames(std::string dir) {
  WatchedFrames frames;
  frames.dir = std::move(dir);
  return frames;
}

std::string frame_path(const WatchedFrames& frames, std::size_t index) {
  const std::string& name = frames.frames.at(index).name;
  if (!frames.dir.empty() && frames.dir.back() == '/') {
    return frames.dir + name;
  }
  return frames.dir + "/" + name;
}

void take_listing(WatchedFrames& frames, const std::vector<FolderEntry>& listing) {
  frames.list_again = false;
  if (!frames.watching) {
    return;
  }
  std::set<std::string> present;
  for (const FolderEntry& entry : listing) {
    if (!entry.is_folder && is_frame_name(entry.name)) {
      present.insert(entry.name);
    }
  }
  // Gathered now but added last: were arrived() run before the loop below, a shown frame it brings
  // back would have its generation raised twice.
  std::vector<std::string> new_names;
  for (const std::string& name : present) {
    const std::optional<std::size_t> found = last_named(frames, name);
    if (!found || !selectable(frames.frames[*found])) {
      new_names.push_back(name);
    }
  }
  const std::size_t listed = frames.frames.size();
  for (std::size_t i = 0; i < listed; ++i) {
    WatchedFrame& frame = frames.frames[i];
    if (!selectable(frame)) {
      continue;
    }
    if (!present.contains(frame.name)) {
      frame.gone = true;
      if (frames.to_make == i) {
        frames.to_make.reset();
      }
    } else {
      // Only names are compared, so a listing cannot tell whether a file changed; each frame still
      // present counts as written again.
      ++frame.generation;
      if (frames.shown == i) {
        frames.to_make = i;
      }
    }
  }
  // When following, each new entry takes over `to_make`: with a.fits and b.fits both new, only
  // b.fits is made.
  for (const std::string& name : new_names) {  // in name order, from the set
    arrived(frames, name);
  }
}

std::optional<Notice> take_events(WatchedFrames& frames, const std::vector<WatchEvent>& events) {
  for (const WatchEvent& event : events) {
    if (!frames.watching) {
      break;
    }
    switch (event.change) {
      case WatchChange::kOverflow:
        // Only noted here: the events after it are still taken, and the caller does the listing.
        frames.list_again = true;
        break;
      case WatchChange::kFolderGone:
        frames.watching = false;
        frames.list_again = false;
        frames.to_make.reset();
        // Its names no longer lead to the files, whatever became of them.
        for (WatchedFrame& frame : frames.frames) {
          frame.gone = true;
        }
        return Notice{frames.dir, end_words(event.end)};
      case WatchChange::kWritten:
      case WatchChange::kMovedIn:
        if (!event.is_folder && is_frame_name(event.name)) {
          arrived(frames, event.name);
        }
        break;
      case WatchChange::kGone:
        if (!event.is_folder && is_frame_name(event.name)) {
          went(frames, event.name);
        }
        break;
    }
  }
  return std::nullopt;
}

void frame_shown(WatchedFrames& frames, std::size_t index) {
  frames.shown = index;
  frames.to_make.reset();
  // Following means that no selectable frame stands after the one shown. With three selectable
  // frames, showing index 1 turns it off and index 2 turns it on. The index must be that of an
  // entry.
  frames.following = std::none_of(frames.frames.begin() + static_cast<std::ptrdiff_t>(index) + 1,
                                  frames.frames.end(), selectable);
}

Notice frame_failed(WatchedFrames& frames, std::size_t index, const common::Error& why) {
  // A frame already on display is not marked skipped when making it again fails, so it keeps its
  // place and its next write is tried in the same entry.
  if (frames.shown != index) {
    frames.frames.at(index).skipped = true;
  }
  if (frames.to_make == index) {
    frames.to_make.reset();
  }
  return Notice{frame_path(frames, index), "skipped: " + why.why};
}

std::optional<std::size_t> step_target(const WatchedFrames& frames, int direction) {
  if (!frames.shown || direction == 0) {
    return std::nullopt;
  }
  const std::vector<WatchedFrame>& all = frames.frames;
  if (direction > 0) {
    for (std::size_t i = *frames.shown + 1; i < all.size(); ++i) {
      if (selectable(all[i])) {
        return i;
      }
    }
  } else {
    // Tests before it decrements, so the unsigned index ends at 0 without wrapping.
    for (std::size_t i = *frames.shown; i-- > 0;) {
      if (selectable(all[i])) {
        return i;
      }
    }
  }
  return std::nullopt;
}

FrameNumber frame_number(const WatchedFrames& frames) {
  FrameNumber number;
  for (std::size_t i = 0; i < frames.frames.size(); ++i) {
    const bool is_shown = frames.shown == i;
    // The frame shown counts even when gone. Of four frames with index 1 gone and index 2 shown,
    // the count is 3 and the number 2.
    if (selectable(frames.frames[i]) || is_shown) {
      ++number.count;
      if (frames.shown && i <= *frames.shown) {
        number.number = number.count;
      }
    }
  }
  return number;
}

std::vector<Notice> make_pending(WatchedFrames& frames, const MakeFrame& make) {
  std::vector<Notice> notices;
  while (frames.to_make) {
    const std::size_t index = *frames.to_make;
    // Cleared before the call, so the loop ends unless the failure path below sets it again.
    frames.to_make.reset();
    if (const std::optional<common::Error> why = make(index, frame_path(frames, index))) {
      notices.push_back(frame_failed(frames, index, *why));
      // With nothing on display yet, a failure falls back to the nearest earlier selectable frame:
      // if 2 fails, 1 is tried, then 0. The index drops each time, so this ends. Once a frame is
      // shown, a failure leaves it in place.
      if (!frames.shown) {
        for (std::size_t i = index; i-- > 0;) {
          if (selectable(frames.frames[i])) {
            frames.to_make = i;
            break;
          }
        }
      }
      continue;
    }
    frame_shown(frames, index);
  }
  return notices;
}

std::vector<Notice> step(WatchedFrames& frames, int direction, const MakeFrame& make) {
  std::vector<Notice> notices;
  while (const std::optional<std::size_t> target = step_target(frames, direction)) {
    if (const std::optional<common::Error> why = make(*target, frame_path(frames, *target))) {
      // Marks the target skipped, so the next step_target passes over it; without that the loop
      // would try the same frame for ever. If none can be made, the frame shown stays.
      notices.push_back(frame_failed(frames, *target, *why));
      continue;
    }
    frame_shown(frames, *target);
    break;
  }
  return notices;
}

}  // namespace fits
